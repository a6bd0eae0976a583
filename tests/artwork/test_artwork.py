"""The committed bitmaps are what the generator draws, at the sizes and in the layout the page relies on, and the
knob frames turn only their indicator."""

import functools
import pathlib
import struct
import sys
import unittest

import numpy as np
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "artwork"))

import generate  # noqa: E402

ASSETS = ROOT / "web" / "assets" / "3d"
TOP_ATLAS = "power_knob_integrated_cap_only_top_127frames@2x.png"
BOTTOM_ATLAS = "power_knob_integrated_cap_only_bottom_127frames@2x.png"
SIZES = {
    TOP_ATLAS: (2048, 4096),
    BOTTOM_ATLAS: (2048, 4096),
    "button_square_off_20x20@2x.png": (40, 40),
    "button_square_on_20x20@2x.png": (40, 40),
    "fader_rail_84x6@2x.png": (168, 12),
    "fader_thumb_4x14@2x.png": (8, 28),
}
CELL = 256
COLUMNS = 8
FRAMES = 127
STEP_DEG = 270.0 / 126.0


@functools.cache
def committed_pixels(name):
    return np.asarray(Image.open(ASSETS / name).convert("RGBA"))


def chunks(data):
    """(kind, body) of each chunk of a PNG."""
    position, found = 8, []
    while position < len(data):
        (length,) = struct.unpack(">I", data[position : position + 4])
        found.append((data[position + 4 : position + 8], data[position + 8 : position + 8 + length]))
        position += 12 + length
    return found


def frames(atlas):
    cells = atlas.reshape(16, CELL, COLUMNS, CELL, 4).transpose(0, 2, 1, 3, 4).reshape(-1, CELL, CELL, 4)
    return cells[:FRAMES], cells[FRAMES]


def pixel_offsets():
    """x and y of each pixel centre of a cell, from the cell's centre."""
    return np.meshgrid(np.arange(CELL) + 0.5 - CELL / 2, np.arange(CELL) + 0.5 - CELL / 2)


def brighter_than(frame, plain):
    return frame[..., :3].astype(float).mean(axis=2) - plain[..., :3].astype(float).mean(axis=2)


def indicator_angle_deg(frame, plain):
    """Where the light line points, clockwise from straight up: the direction of the pixels it brightens most."""
    lift = brighter_than(frame, plain)
    weight = np.where(lift > 0.5 * lift.max(), lift, 0.0)
    x, y = pixel_offsets()
    return np.degrees(np.arctan2((weight * x).sum(), -(weight * y).sum()))


def distance_from_ray(angle_deg):
    x, y = pixel_offsets()
    direction = np.radians(angle_deg)
    along = np.clip(x * np.sin(direction) - y * np.cos(direction), 0.0, None)
    return np.hypot(x - along * np.sin(direction), y + along * np.cos(direction))


class CommittedFiles(unittest.TestCase):
    def test_every_file_is_what_the_generator_draws(self):
        for name in SIZES:
            with self.subTest(name):
                drawn = generate.atlas_pixels(generate.ATLASES[name]) if name in generate.ATLASES else None
                drawn = generate.FACES[name]() if drawn is None else drawn
                np.testing.assert_array_equal(committed_pixels(name), drawn, "run scripts/artwork and commit")

    def test_every_file_has_its_size_alpha_and_no_metadata(self):
        for name, size in SIZES.items():
            with self.subTest(name):
                data = (ASSETS / name).read_bytes()
                kinds = [kind for kind, _ in chunks(data)]
                width, height, depth, colour_type = struct.unpack(">IIBB", chunks(data)[0][1][:10])
                self.assertEqual((width, height), size)
                self.assertEqual(depth, 8)
                self.assertEqual(colour_type, 6, "8-bit RGBA")
                self.assertEqual(kinds, [b"IHDR", b"IDAT", b"IEND"])
                alpha = committed_pixels(name)[..., 3]
                self.assertEqual(alpha.max(), 255)
                self.assertLess(alpha[0, 0], 128, "a rounded corner or an empty margin")

    def test_atlases_stay_well_under_a_megabyte(self):
        for name in (TOP_ATLAS, BOTTOM_ATLAS):
            with self.subTest(name):
                self.assertLess((ASSETS / name).stat().st_size, 1_000_000)


class KnobFrames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.atlases = {}
        for name in (TOP_ATLAS, BOTTOM_ATLAS):
            turns, spare = frames(committed_pixels(name))
            cls.atlases[name] = turns, spare, np.median(turns, axis=0).astype(np.uint8)

    def test_the_cell_after_the_last_frame_is_empty_and_every_frame_holds_a_centred_cap(self):
        x, y = pixel_offsets()
        for name, (turns, spare, _) in self.atlases.items():
            with self.subTest(name):
                self.assertFalse(spare.any())
                for frame in turns:
                    opaque = frame[..., 3] == 255
                    self.assertGreater(opaque.sum(), 20_000)
                    self.assertAlmostEqual(x[opaque].mean(), 0.0, delta=0.2)
                    self.assertAlmostEqual(y[opaque].mean(), 0.0, delta=0.2)
                    self.assertFalse(frame[[0, -1]].any() or frame[:, [0, -1]].any(), "the shadow fits the cell")

    def test_the_indicator_turns_from_minus_135_to_plus_135_degrees_in_equal_steps(self):
        expected = -135.0 + STEP_DEG * np.arange(FRAMES)
        for name, (turns, _, plain) in self.atlases.items():
            with self.subTest(name):
                angles = np.array([indicator_angle_deg(frame, plain) for frame in turns])
                np.testing.assert_allclose(angles, expected, atol=0.2)
                np.testing.assert_allclose(np.diff(angles), STEP_DEG, atol=0.1)

    def test_only_the_indicator_changes_so_the_light_stays_put(self):
        radius = np.hypot(*pixel_offsets())
        for name, (turns, _, plain) in self.atlases.items():
            for number, frame in enumerate(turns):
                with self.subTest(name, frame=number):
                    changed = (frame != plain).any(axis=2)
                    self.assertTrue(changed.any())
                    self.assertLess(distance_from_ray(-135.0 + STEP_DEG * number)[changed].max(), 6.0)
                    self.assertLess(radius[changed].max(), 78.0, "the indicator stops short of the rim")


if __name__ == "__main__":
    unittest.main()
