"""Class labels of rendered name fields on the name network's output grid
(177 columns x 19 rows), where the recognizer reads them: a character's
class at the cells nearest its centre, the blank (space) class everywhere
else, and a margin around each character left out of the loss so that the
foreground can rise and fall between neighbours."""
import numpy as np

import name_network

IGNORE = -1
GRID = (19, 177)  # rows, columns
CHAR_RADIUS_X = 1.0  # grid cells: the character's class closer than this
CHAR_RADIUS_Y = 1.5
MARGIN_X = 2.2  # left out of the loss closer than this
MARGIN_Y = 3.2


def label_grid(name, centres):
    """(labels int8 [19, 177], weights float32 [19, 177])."""
    rows, cols = GRID
    gy, gx = np.mgrid[0:rows, 0:cols].astype(np.float32)
    labels = np.full(GRID, name_network.SPACE, np.int8)
    chars = [(ch, (x - 10.5) / 2.0, (y - 12.5) / 2.0) for ch, (x, y) in zip(name, centres)]
    for ch, cx, cy in chars:
        if ch != " ":
            near = (np.abs(gx - cx) < MARGIN_X) & (np.abs(gy - cy) < MARGIN_Y)
            labels[near] = IGNORE
    for ch, cx, cy in chars:
        centre = (np.abs(gx - cx) < CHAR_RADIUS_X) & (np.abs(gy - cy) < CHAR_RADIUS_Y)
        labels[centre] = name_network.ALPHABET.index(ch)
    weights = np.where(labels == IGNORE, 0.0,
                       np.where(labels == name_network.SPACE, 1.0, 3.0)).astype(np.float32)
    return labels, weights
