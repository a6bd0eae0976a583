"""The small images: the square switch face released and pressed, and the fader's rail and thumb.

Each is a height field over a rounded rectangle, shaded under the same light as the knobs.
"""

import numpy as np

import shading

BUTTON_PX = 40
BUTTON_CORNER_PX = 6.0
RAIL_PX = (168, 12)
THUMB_PX = (8, 28)


def rounded_box_distance(x, y, half_width, half_height, corner):
    """Signed distance to the edge of a rounded rectangle centred on the origin; negative inside."""
    qx = np.abs(x) - (half_width - corner)
    qy = np.abs(y) - (half_height - corner)
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    return outside + np.minimum(np.maximum(qx, qy), 0.0) - corner


def outward(distance):
    """Unit direction in which the signed distance grows, per sample."""
    dy, dx = np.gradient(distance)
    length = np.maximum(np.hypot(dx, dy), 1e-9)
    return dx / length, dy / length


def bevel_normals(distance, width_px, steepness, raised):
    """Normals of a face whose edge rises (raised) or falls toward its middle over width_px."""
    depth = np.clip(-distance / width_px, 0.0, 1.0)
    slope = steepness * (1.0 - depth) ** 1.5 * (distance < 0)
    out_x, out_y = outward(distance)
    sign = -1.0 if raised else 1.0
    return shading.normals_from_slopes(sign * slope * out_x, sign * slope * out_y)


def edge_catch(distance, width_px, facing_light):
    """Light caught by the polished outer edge on the side toward the light, or on the far side when sunk."""
    out_x, out_y = outward(distance)
    light_xy = shading.LIGHT[:2] / np.linalg.norm(shading.LIGHT[:2])
    toward = np.clip((out_x * light_xy[0] + out_y * light_xy[1]) * (1.0 if facing_light else -1.0), 0.0, None)
    band = shading.smoothstep(-width_px, -0.5, distance) * (distance < 0)
    return toward**2 * band


def grain(height_samples, seed, strength):
    """Fine horizontal brushing: each sample row a little brighter or darker, from a fixed seed."""
    rows = np.random.RandomState(seed).standard_normal(height_samples)
    return 1.0 + strength * np.convolve(rows, np.ones(3) / 3.0, mode="same")


def finished(colour, distance):
    inside = (distance < 0.0).astype(float)
    return shading.to_rgba8(shading.downsample(shading.premultiplied(colour, inside)))


def inner_shadow(x, y, half):
    """How much of the light the sunk face still gets below its rim on the lit side: 1 in the open, less in shade."""
    light_xy = shading.LIGHT[:2] / np.linalg.norm(shading.LIGHT[:2])
    shifted = rounded_box_distance(x + 2.5 * light_xy[0], y + 2.5 * light_xy[1], half, half, BUTTON_CORNER_PX)
    return 1.0 - 0.55 * shading.smoothstep(-3.0, 1.0, shifted)


def button(pressed):
    """40 x 40 switch face: released it stands proud with its lit edge catching the light; pressed it sits lower,
    darker, its rim throwing a shadow onto it."""
    x, y = shading.sample_grid(BUTTON_PX, BUTTON_PX, BUTTON_PX / 2.0, BUTTON_PX / 2.0)
    half = BUTTON_PX / 2.0
    distance = rounded_box_distance(x, y, half, half, BUTTON_CORNER_PX)
    normals = bevel_normals(distance, 3.0 if pressed else 4.0, 0.8 if pressed else 1.1, raised=not pressed)
    base = shading.linear_from_hex("#262822" if pressed else "#34362f")
    brushing = grain(x.shape[0], 0x62746E + pressed, 0.05)[:, None]
    tangents = np.broadcast_to(np.array([1.0, 0.0, 0.0]), normals.shape)
    diffuse = 0.22 + 1.05 * shading.lambert(normals)
    sheen = 0.05 * brushing * shading.brushed(normals, tangents, 30.0) + 0.05 * shading.glossy(normals, 40.0)
    sheen = sheen + edge_catch(distance, 2.5, facing_light=not pressed) * (0.06 if pressed else 0.20)
    if pressed:
        diffuse = diffuse * inner_shadow(x, y, half)
    colour = base * (diffuse * brushing)[..., None] + shading.linear_from_hex("#f4efe2") * sheen[..., None]
    return finished(colour, distance)


def rail():
    """168 x 12 slot the thumb runs in: a dark floor under a lip that catches the light on its far side."""
    width, height = RAIL_PX
    x, y = shading.sample_grid(width, height, width / 2.0, height / 2.0)
    distance = rounded_box_distance(x, y, width / 2.0, height / 2.0, height / 2.0)
    lip = bevel_normals(distance, 3.0, 1.4, raised=False)
    floor = shading.linear_from_hex("#0e0f0d")
    lip_tone = shading.linear_from_hex("#2c2e29")
    on_lip = (distance > -3.0)[..., None]
    shade = 0.25 + 0.9 * shading.lambert(lip)
    floor_shade = 0.6 + 0.4 * shading.smoothstep(-height / 2.0, height / 2.0, y)
    colour = np.where(on_lip, lip_tone * shade[..., None], floor * floor_shade[..., None])
    return finished(colour, distance)


def thumb():
    """8 x 28 cap with a light index line down its middle."""
    width, height = THUMB_PX
    x, y = shading.sample_grid(width, height, width / 2.0, height / 2.0)
    distance = rounded_box_distance(x, y, width / 2.0, height / 2.0, 2.0)
    normals = bevel_normals(distance, 2.0, 1.2, raised=True)
    body = shading.linear_from_hex("#4a4c46") * (0.35 + 0.8 * shading.lambert(normals))[..., None]
    body = body + shading.linear_from_hex("#f4efe2") * (0.08 * shading.glossy(normals, 30.0))[..., None]
    index_line = (np.abs(x) < 0.5) & (np.abs(y) < 4.0)
    colour = np.where(index_line[..., None], shading.linear_from_hex("#d8d2bf"), body)
    return finished(colour, distance)
