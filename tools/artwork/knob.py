"""The knob atlases: a dark machined cap seen from above, one frame per step of its 270 degree travel.

The cap is shaded once; a frame is that cap with the indicator laid into it at the frame's angle. Nothing else
changes from frame to frame, so the light and the machining stay where they are while the knob turns.
"""

from dataclasses import dataclass

import numpy as np

import shading
from shading import SUPERSAMPLING

CELL_PX = 256
COLUMNS = 8
ROWS = 16
FRAMES = 127
FIRST_ANGLE_DEG = -135.0
LAST_ANGLE_DEG = 135.0

CAP_RADIUS_PX = 92.0
FACE_RADIUS_PX = 77.5
RING_GROOVE_PX = (77.5, 80.5)
ROUNDOVER_START_PX = 86.0
ROUNDOVER_STEEPEST_DEG = 68.0
CENTRE_MARK_RADIUS_PX = 3.0

INDICATOR_START_PX = 13.0
INDICATOR_END_PX = 72.0
INDICATOR_WIDTH_PX = 6.0
INDICATOR_WALL_PX = 1.4

MACHINING_SEED = 0x6B6E6F62


@dataclass(frozen=True)
class Finish:
    """What sets one atlas apart from the other: the anodised tone of the cap and the colour of the inlay."""

    cap: str
    sheen: str
    indicator: str


# The page brightens the knobs by about a third: these inlays come out a warm and a cool white, not clipped flat.
INPUT_ROW = Finish(cap="#2b2b28", sheen="#f4efe2", indicator="#cbc2a8")
OUTPUT_ROW = Finish(cap="#262826", sheen="#e9eef0", indicator="#bcc6bf")


def frame_angle_deg(frame):
    return FIRST_ANGLE_DEG + (LAST_ANGLE_DEG - FIRST_ANGLE_DEG) * frame / (FRAMES - 1)


def cell_origin(frame):
    """Top-left pixel of a frame's cell in the atlas, as (x, y)."""
    return (frame % COLUMNS) * CELL_PX, (frame // COLUMNS) * CELL_PX


def profile_slope(radius):
    """dh/dr of the cap: a faint dome, the lathe's centre mark, a V ring, a flat land and a rounded edge."""
    dome = -0.10 * radius / FACE_RADIUS_PX
    centre_mark = np.where(radius < CENTRE_MARK_RADIUS_PX, 0.45 * np.sin(np.pi * radius / CENTRE_MARK_RADIUS_PX), 0.0)
    slope = np.where(radius < FACE_RADIUS_PX, dome + centre_mark, 0.0)
    groove_inner, groove_outer = RING_GROOVE_PX
    groove_middle = 0.5 * (groove_inner + groove_outer)
    slope = np.where((radius >= groove_inner) & (radius < groove_middle), -0.9, slope)
    slope = np.where((radius >= groove_middle) & (radius < groove_outer), 0.9, slope)
    roundover = np.clip((radius - ROUNDOVER_START_PX) / (CAP_RADIUS_PX - ROUNDOVER_START_PX), 0.0, 1.0)
    return np.where(radius >= ROUNDOVER_START_PX, -np.tan(np.radians(ROUNDOVER_STEEPEST_DEG) * roundover), slope)


def machining_marks(radius):
    """The lathe's rings: how strongly each radius catches the light, about 1, the same all the way round."""
    # The legacy generator: its stream is frozen, so a newer numpy draws the same rings.
    generator = np.random.RandomState(MACHINING_SEED)
    step_px = 1.0 / SUPERSAMPLING
    radii = np.arange(0.0, CAP_RADIUS_PX + 1.0, step_px)
    fine = np.convolve(generator.standard_normal(radii.size), np.ones(2) / 2.0, mode="same")
    bands = np.convolve(generator.standard_normal(radii.size), np.hanning(13) / np.hanning(13).sum(), mode="same")
    marks = 1.0 + 0.35 * fine + 0.55 * bands
    return np.interp(radius, radii, marks)


def surface_normals(x, y, radius):
    slope = profile_slope(radius)
    safe_radius = np.maximum(radius, 1e-6)
    return shading.normals_from_slopes(slope * x / safe_radius, slope * y / safe_radius)


def ring_tangents(x, y, radius):
    safe_radius = np.maximum(radius, 1e-6)
    return np.stack([-y / safe_radius, x / safe_radius, np.zeros_like(x)], axis=-1)


def occlusion(radius):
    groove_inner, groove_outer = RING_GROOVE_PX
    in_groove = (radius >= groove_inner) & (radius < groove_outer)
    return np.where(in_groove, 0.55, 1.0)


def cap_colour(finish, x, y):
    """Linear colour of the cap's surface at each sample."""
    radius = np.hypot(x, y)
    normals = surface_normals(x, y, radius)
    marks = machining_marks(radius)
    cap = shading.linear_from_hex(finish.cap)
    sheen = shading.linear_from_hex(finish.sheen)
    diffuse = (0.30 + 0.85 * shading.lambert(normals)) * occlusion(radius) * (0.94 + 0.06 * marks)
    on_edge = radius >= ROUNDOVER_START_PX
    grain = np.where(on_edge, 0.16, 0.12) * marks * shading.brushed(normals, ring_tangents(x, y, radius), 140.0)
    gloss = 0.030 * shading.glossy(normals, 24.0) + np.where(on_edge, 0.80, 0.0) * shading.glossy(normals, 260.0)
    return cap * diffuse[..., None] + sheen * (grain + gloss * occlusion(radius))[..., None]


def shadow_alpha(x, y):
    """The cap's shadow on the panel: a tight contact shadow and a soft one thrown away from the light."""
    contact = 0.60 * (1.0 - shading.smoothstep(CAP_RADIUS_PX - 1.0, CAP_RADIUS_PX + 4.0, np.hypot(x - 0.6, y - 1.0)))
    thrown = 0.46 * (1.0 - shading.smoothstep(CAP_RADIUS_PX - 12.0, CAP_RADIUS_PX + 17.0, np.hypot(x - 3.0, y - 5.0)))
    return 1.0 - (1.0 - contact) * (1.0 - thrown)


def cap_samples(finish):
    """Premultiplied sRGB samples of the whole cell without the indicator, and the cap's linear colour."""
    x, y = shading.sample_grid(CELL_PX, CELL_PX, CELL_PX / 2.0, CELL_PX / 2.0)
    inside = (np.hypot(x, y) < CAP_RADIUS_PX).astype(float)
    colour = cap_colour(finish, x, y)
    shadow = shading.premultiplied(np.zeros_like(colour), shadow_alpha(x, y))
    return shading.over(shading.premultiplied(colour, inside), shadow), colour


def indicator_direction(angle_deg):
    """Unit vector from the centre toward the indicator's tip; 0 degrees points up, positive turns right."""
    angle = np.radians(angle_deg)
    return np.array([np.sin(angle), -np.cos(angle)])


def indicator_box(angle_deg):
    """Pixel rectangle (left, top, right, bottom) of the cell that the indicator at this angle can touch."""
    direction = indicator_direction(angle_deg)
    ends = np.array([direction * INDICATOR_START_PX, direction * INDICATOR_END_PX]) + CELL_PX / 2.0
    margin = INDICATOR_WIDTH_PX / 2.0 + INDICATOR_WALL_PX + 1.0
    low = np.floor(ends.min(axis=0) - margin).astype(int)
    high = np.ceil(ends.max(axis=0) + margin).astype(int)
    return low[0], low[1], high[0], high[1]


def inlay(finish, angle_deg, x, y, surface):
    """The indicator laid into the surface: a light fill in a groove whose walls take the same fixed light."""
    direction = indicator_direction(angle_deg)
    along = np.clip(x * direction[0] + y * direction[1], INDICATOR_START_PX, INDICATOR_END_PX)
    away_x, away_y = x - along * direction[0], y - along * direction[1]
    distance = np.maximum(np.hypot(away_x, away_y), 1e-6)
    half_width = INDICATOR_WIDTH_PX / 2.0
    wall_normals = shading.normals_from_slopes(away_x / distance * 1.25, away_y / distance * 1.25)
    wall = shading.linear_from_hex(finish.cap) * (0.18 + 0.9 * shading.lambert(wall_normals))[..., None]
    fill = shading.linear_from_hex(finish.indicator) * (0.86 + 0.14 * np.sqrt(np.clip(1.0 - distance / half_width, 0.0, 1.0)))[..., None]
    colour = np.where((distance <= half_width)[..., None], fill, surface)
    in_wall = (distance > half_width) & (distance <= half_width + INDICATOR_WALL_PX)
    return np.where(in_wall[..., None], wall, colour)


def frame_region(finish, angle_deg, cap, colour):
    """The 8-bit pixels of the indicator's box at this angle, and the box."""
    left, top, right, bottom = indicator_box(angle_deg)
    rows = slice(top * SUPERSAMPLING, bottom * SUPERSAMPLING)
    columns = slice(left * SUPERSAMPLING, right * SUPERSAMPLING)
    x, y = shading.sample_grid(right - left, bottom - top, CELL_PX / 2.0 - left, CELL_PX / 2.0 - top)
    inside = (np.hypot(x, y) < CAP_RADIUS_PX).astype(float)
    surface = inlay(finish, angle_deg, x, y, colour[rows, columns])
    samples = shading.over(shading.premultiplied(surface, inside), cap[rows, columns] * (1.0 - inside[..., None]))
    return shading.to_rgba8(shading.downsample(samples)), (left, top, right, bottom)


def atlas(finish):
    """The whole 8 x 16 atlas as 8-bit RGBA; the cell after the last frame stays transparent."""
    cap, colour = cap_samples(finish)
    plain = shading.to_rgba8(shading.downsample(cap))
    pixels = np.zeros((ROWS * CELL_PX, COLUMNS * CELL_PX, 4), dtype=np.uint8)
    for frame in range(FRAMES):
        cell = plain.copy()
        region, (left, top, right, bottom) = frame_region(finish, frame_angle_deg(frame), cap, colour)
        cell[top:bottom, left:right] = region
        origin_x, origin_y = cell_origin(frame)
        pixels[origin_y : origin_y + CELL_PX, origin_x : origin_x + CELL_PX] = cell
    return pixels
