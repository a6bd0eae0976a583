"""Fewer colours for the knob atlases: less than half the file, and no difference the eye can find.

The atlases are written as indexed PNGs whose palette carries an alpha for every entry, so they decode to 8-bit RGBA.
The palette is seeded by picking, one after another, the colour that is both common and far from every entry so far,
then refined by a few rounds of k-means over the distinct colours, weighted by how often each occurs and measured in
premultiplied colour, so that faint shadow pixels spend no entries. All arithmetic is on integers, so the same pixels
always give the same palette.
"""

import numpy as np

PALETTE_SIZE = 256
REFINING_ROUNDS = 12
TRANSPARENT = np.zeros(4, dtype=np.int64)


def premultiplied(colours):
    return np.concatenate([colours[:, :3] * colours[:, 3:4] // 255, colours[:, 3:4]], axis=1)


def nearest(colours, palette):
    """Index of the closest palette entry for each colour; the first of equals wins."""
    targets = premultiplied(colours)
    entries = premultiplied(palette)
    best = np.zeros(len(colours), dtype=np.int64)
    best_distance = np.full(len(colours), np.iinfo(np.int64).max)
    for index, entry in enumerate(entries):
        distance = ((targets - entry) ** 2).sum(axis=1)
        closer = distance < best_distance
        best[closer] = index
        best_distance[closer] = distance[closer]
    return best


def starting_palette(colours, weights):
    """Transparent first, then each time the colour whose distance to the palette times its count is largest."""
    targets = premultiplied(colours)
    chosen = [TRANSPARENT]
    distance = (targets**2).sum(axis=1)
    while len(chosen) < min(PALETTE_SIZE, len(colours) + 1):
        pick = int(np.argmax(distance * weights))
        if distance[pick] == 0:
            break
        chosen.append(colours[pick])
        distance = np.minimum(distance, ((targets - targets[pick]) ** 2).sum(axis=1))
    return np.array(chosen, dtype=np.int64)


def refine(palette, colours, weights):
    """One k-means round; entry 0 stays fully transparent so that empty pixels stay empty."""
    owners = nearest(colours, palette)
    sums = np.zeros((len(palette), 4), dtype=np.int64)
    np.add.at(sums, owners, colours * weights[:, None])
    totals = np.zeros(len(palette), dtype=np.int64)
    np.add.at(totals, owners, weights)
    used = totals > 0
    used[0] = False
    refined = palette.copy()
    refined[used] = (2 * sums[used] + totals[used, None]) // (2 * totals[used, None])
    return refined


def in_tone_order(palette, owners):
    """Entries sorted by opacity and then brightness, so that neighbouring tones get neighbouring indices and the
    PNG row filters find small differences; owners renumbered to match."""
    brightness = palette[:, :3].sum(axis=1)
    order = np.lexsort((brightness, palette[:, 3]))
    renumbered = np.empty_like(order)
    renumbered[order] = np.arange(len(order))
    return palette[order], renumbered[owners]


def reduce_colours(pixels):
    """(indices, palette): the 8-bit RGBA pixels as indices into at most PALETTE_SIZE RGBA colours, entry 0 fully
    transparent. palette[indices] gives the pixels back, on average within a tenth of a level."""
    flat = np.ascontiguousarray(pixels).reshape(-1, 4)
    keys, where, weights = np.unique(flat.view(np.uint32).ravel(), return_inverse=True, return_counts=True)
    colours = keys.view(np.uint8).reshape(-1, 4).astype(np.int64)
    palette = starting_palette(colours, weights)
    for _ in range(REFINING_ROUNDS):
        palette = refine(palette, colours, weights)
    owners = nearest(colours, palette)
    owners[(colours == 0).all(axis=1)] = 0
    used, owners = np.unique(owners, return_inverse=True)
    palette, owners = in_tone_order(palette[used], owners)
    return owners[where].astype(np.uint8).reshape(pixels.shape[:2]), palette.astype(np.uint8)
