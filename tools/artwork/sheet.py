"""A contact sheet of the artwork as the faceplate shows it: knob frames at 1x and 2x on the centre band's colour,
through the page's knob filter, the full-size cell, and the switch faces."""

import numpy as np
from PIL import Image, ImageDraw

import knob

PANEL = (56, 59, 52)
KNOB_CSS_PX = 66
SHOWN_FRAMES = (0, 21, 42, 63, 84, 105, 126)


def page_filter(image):
    """brightness(1.30) contrast(1.08) saturate(0.78), as the page draws the knob."""
    pixels = np.asarray(image, dtype=float) / 255.0
    colour = pixels[..., :3] * 1.30
    colour = (colour - 0.5) * 1.08 + 0.5
    grey = colour @ np.array([0.2126, 0.7152, 0.0722])
    colour = grey[..., None] + (colour - grey[..., None]) * 0.78
    pixels[..., :3] = np.clip(colour, 0.0, 1.0)
    return Image.fromarray(np.round(pixels * 255.0).astype(np.uint8), "RGBA")


def frame_image(atlas, frame):
    x, y = knob.cell_origin(frame)
    return Image.fromarray(atlas[y : y + knob.CELL_PX, x : x + knob.CELL_PX], "RGBA")


def paste_on_panel(sheet, image, position):
    sheet.alpha_composite(image, position)


def knob_row(sheet, atlas, top, scale):
    size = KNOB_CSS_PX * scale
    for column, frame in enumerate(SHOWN_FRAMES):
        shown = page_filter(frame_image(atlas, frame).resize((size, size), Image.LANCZOS))
        paste_on_panel(sheet, shown, (16 + column * (size + 8), top))
    return top + size + 12


def enlarged(pixels, factor):
    image = Image.fromarray(pixels, "RGBA")
    return image.resize((image.width * factor, image.height * factor), Image.NEAREST)


def switch(face, lamp, scale):
    """A switch as the page draws it: the face at 20 x 20, a dark 1 px border and the 5 px lamp in its middle."""
    size = 20 * scale
    shown = Image.fromarray(face, "RGBA").resize((size, size), Image.LANCZOS)
    drawing = ImageDraw.Draw(shown)
    drawing.rounded_rectangle((0, 0, size - 1, size - 1), radius=3 * scale, outline=(0, 0, 0, 158), width=scale)
    middle, radius = size / 2.0, 2.5 * scale
    drawing.ellipse((middle - radius, middle - radius, middle + radius, middle + radius), fill=lamp,
                    outline=(0, 0, 0, 200), width=scale)
    return shown


def switch_row(sheet, faces, top):
    lamps = ((20, 23, 19, 255), (185, 230, 124, 255), (231, 185, 95, 255))
    left = 16
    for scale in (1, 2, 4):
        for face, lamp in ((faces["button_square_off_20x20@2x.png"], lamps[0]),
                           (faces["button_square_on_20x20@2x.png"], lamps[1]),
                           (faces["button_square_on_20x20@2x.png"], lamps[2])):
            paste_on_panel(sheet, switch(face, lamp, scale), (left, top))
            left += 20 * scale + 12
    return top + 80 + 16


def contact_sheet(atlases, faces):
    """atlases: the input-row and output-row atlases; faces: name -> 8-bit RGBA pixels of the small images."""
    sheet = Image.new("RGBA", (1100, 1300), PANEL + (255,))
    top = 16
    for atlas in atlases:
        top = knob_row(sheet, atlas, top, 1)
        top = knob_row(sheet, atlas, top, 2)
    for column, atlas in enumerate(atlases):
        paste_on_panel(sheet, page_filter(frame_image(atlas, 40)), (16 + column * 272, top))
        paste_on_panel(sheet, frame_image(atlas, 86), (560 + column * 272, top))
    top += knob.CELL_PX + 16
    top = switch_row(sheet, faces, top)
    left = 16
    for pixels in faces.values():
        shown = enlarged(pixels, 4)
        paste_on_panel(sheet, shown, (left, top))
        paste_on_panel(sheet, Image.fromarray(pixels, "RGBA"), (left, top + shown.height + 8))
        left += shown.width + 16
    return sheet.convert("RGB")
