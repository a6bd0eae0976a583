"""Light, colour and sampling shared by every piece of artwork.

Surfaces are shaded in linear light on a supersampled grid, turned into sRGB sample by sample and then averaged
with their coverage, as a browser blends the finished image over the faceplate. The light comes from one fixed
direction for every image, so a knob's highlights stay put while its indicator turns.
"""

import numpy as np

SUPERSAMPLING = 4

# Up and to the left of the faceplate, about 50 degrees above it; x runs right, y down, z toward the viewer.
LIGHT = np.array([-0.50, -0.62, 0.78])
LIGHT = LIGHT / np.linalg.norm(LIGHT)
VIEW = np.array([0.0, 0.0, 1.0])
HALFWAY = (LIGHT + VIEW) / np.linalg.norm(LIGHT + VIEW)


def sample_grid(width_px, height_px, origin_x=0.0, origin_y=0.0):
    """Sample centres of a supersampled width x height pixel area, in pixels relative to the origin."""
    xs = (np.arange(width_px * SUPERSAMPLING) + 0.5) / SUPERSAMPLING - origin_x
    ys = (np.arange(height_px * SUPERSAMPLING) + 0.5) / SUPERSAMPLING - origin_y
    return np.meshgrid(xs, ys)


def srgb_from_linear(linear):
    linear = np.clip(linear, 0.0, 1.0)
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(linear, 1.0 / 2.4) - 0.055)


def linear_from_hex(code):
    srgb = np.array([int(code[i : i + 2], 16) for i in (1, 3, 5)]) / 255.0
    return np.where(srgb <= 0.04045, srgb / 12.92, np.power((srgb + 0.055) / 1.055, 2.4))


def normals_from_slopes(slope_x, slope_y):
    """Unit surface normals of a height field from its slopes dh/dx and dh/dy."""
    length = np.sqrt(slope_x * slope_x + slope_y * slope_y + 1.0)
    return np.stack([-slope_x / length, -slope_y / length, 1.0 / length], axis=-1)


def lambert(normals):
    return np.clip(normals @ LIGHT, 0.0, None)


def glossy(normals, exponent):
    return np.power(np.clip(normals @ HALFWAY, 0.0, None), exponent)


def brushed(normals, tangents, exponent):
    """Highlight of a surface machined along the tangents: bright where the grooves run across the light."""
    along = np.clip(tangents @ HALFWAY, -1.0, 1.0)
    across = np.sqrt(1.0 - along * along)
    return np.power(across, exponent) * np.clip(normals @ LIGHT, 0.0, None)


def premultiplied(linear_rgb, coverage):
    """sRGB colour premultiplied by coverage, as a (..., 4) array of floats in 0..1."""
    srgb = srgb_from_linear(linear_rgb)
    return np.concatenate([srgb * coverage[..., None], coverage[..., None]], axis=-1)


def over(top, bottom):
    """Porter-Duff source-over of premultiplied layers."""
    return top + bottom * (1.0 - top[..., 3:4])


def downsample(premultiplied_samples):
    """Averages each pixel's samples."""
    height, width, channels = premultiplied_samples.shape
    blocks = premultiplied_samples.reshape(
        height // SUPERSAMPLING, SUPERSAMPLING, width // SUPERSAMPLING, SUPERSAMPLING, channels
    )
    return blocks.mean(axis=(1, 3))


def to_rgba8(premultiplied_pixels):
    """Straight 8-bit RGBA; fully transparent pixels are written as zero."""
    alpha = premultiplied_pixels[..., 3:4]
    colour = np.where(alpha > 0.0, premultiplied_pixels[..., :3] / np.maximum(alpha, 1e-12), 0.0)
    rgba = np.concatenate([colour, alpha], axis=-1)
    rgba8 = np.floor(np.clip(rgba, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)
    rgba8[rgba8[..., 3] == 0] = 0
    return rgba8


def smoothstep(edge0, edge1, x):
    t = np.clip((x - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)
