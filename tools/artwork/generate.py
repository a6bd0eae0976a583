"""Writes the faceplate's bitmaps, or a contact sheet of them to look at.

    generate.py OUTPUT_FOLDER
    generate.py --contact-sheet FILE
"""

import argparse
import pathlib

import faces
import knob
import palette
import pngfile
import sheet


ATLASES = {
    "power_knob_integrated_cap_only_top_127frames@2x.png": knob.INPUT_ROW,
    "power_knob_integrated_cap_only_bottom_127frames@2x.png": knob.OUTPUT_ROW,
}
FACES = {
    "button_square_off_20x20@2x.png": lambda: faces.button(pressed=False),
    "button_square_on_20x20@2x.png": lambda: faces.button(pressed=True),
    "fader_rail_84x6@2x.png": faces.rail,
    "fader_thumb_4x14@2x.png": faces.thumb,
}


def atlas_pixels(finish):
    """8-bit RGBA pixels of a knob atlas as its file holds them, with the reduced colours."""
    indices, colours = palette.reduce_colours(knob.atlas(finish))
    return colours[indices]


def encoded(name):
    """The bytes of the named file."""
    if name in ATLASES:
        return pngfile.encode(atlas_pixels(ATLASES[name]))
    return pngfile.encode(FACES[name]())


def write_all(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in [*ATLASES, *FACES]:
        (folder / name).write_bytes(encoded(name))


def write_contact_sheet(path):
    atlases = [atlas_pixels(finish) for finish in ATLASES.values()]
    sheet.contact_sheet(atlases, {name: draw() for name, draw in FACES.items()}).save(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", type=pathlib.Path)
    parser.add_argument("--contact-sheet", type=pathlib.Path)
    arguments = parser.parse_args()
    if arguments.contact_sheet:
        write_contact_sheet(arguments.contact_sheet)
    elif arguments.folder:
        write_all(arguments.folder)
    else:
        parser.error("name an output folder or --contact-sheet FILE")


if __name__ == "__main__":
    main()
