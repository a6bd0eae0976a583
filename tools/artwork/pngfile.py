"""PNG writing with no metadata and the smallest deflate stream zlib makes, byte for byte the same on every run."""

import struct
import zlib

import numpy as np

SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA_COLOUR_TYPE = 6


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(left, up, up_left):
    estimate = left.astype(np.int16) + up - up_left
    to_left, to_up, to_up_left = np.abs(estimate - left), np.abs(estimate - up), np.abs(estimate - up_left)
    return np.where((to_left <= to_up) & (to_left <= to_up_left), left, np.where(to_up <= to_up_left, up, up_left))


def filtered_rows(rows, bytes_per_pixel):
    """Each row of bytes under each of the five PNG filters, as (filters, rows, bytes)."""
    rows = rows.astype(np.int16)
    up = np.vstack([np.zeros_like(rows[:1]), rows[:-1]])
    left = np.hstack([np.zeros_like(rows[:, :bytes_per_pixel]), rows[:, :-bytes_per_pixel]])
    up_left = np.hstack([np.zeros_like(up[:, :bytes_per_pixel]), up[:, :-bytes_per_pixel]])
    predictions = [np.zeros_like(rows), left, up, (left + up) // 2, paeth(left, up, up_left)]
    return np.stack([(rows - prediction) & 0xFF for prediction in predictions]).astype(np.uint8)


def scanlines(rows, bytes_per_pixel):
    """Rows prefixed with the filter that leaves the smallest residues, the usual heuristic."""
    candidates = filtered_rows(rows, bytes_per_pixel)
    signed = candidates.astype(np.int16)
    cost = np.minimum(signed, 256 - signed).sum(axis=2)
    choice = cost.argmin(axis=0)
    chosen = candidates[choice, np.arange(rows.shape[0])]
    return np.hstack([choice.astype(np.uint8)[:, None], chosen]).tobytes()


def deflated(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY)
    return compressor.compress(data) + compressor.flush()


def header(width, height, colour_type):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))


def encode(pixels):
    """A PNG of 8-bit RGBA pixels shaped (height, width, 4)."""
    height, width, _ = pixels.shape
    data = deflated(scanlines(pixels.reshape(height, -1), 4))
    return SIGNATURE + header(width, height, RGBA_COLOUR_TYPE) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


