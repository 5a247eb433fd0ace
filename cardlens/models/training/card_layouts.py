"""Digit groupings of the recognizer's built-in number layouts.

Positions are in units of one digit pitch, as the layout fitting places
them; the pitch is 20 pixels at scale 1 and the fitting tries scales from
0.80 to 1.19.
"""


def _span(*ranges):
    out = []
    for a, b in ranges:
        out.extend(range(a, b + 1))
    return tuple(out)


# Layout index -> cell positions of its digits.
LAYOUTS = {
    0: _span((1, 7), (9, 20)),
    1: _span((1, 4), (6, 9), (11, 14), (16, 19)),
    2: _span((1, 4), (6, 11), (13, 17)),
    3: _span((1, 4), (6, 9), (12, 15), (17, 20)),
    4: _span((1, 6), (8, 10), (12, 17), (19, 19)),
    5: _span((1, 6), (8, 10), (12, 14), (16, 19)),
    6: _span((1, 6), (8, 11), (13, 17)),
    7: _span((1, 7), (9, 15), (17, 21)),
    8: _span((1, 6), (8, 11), (13, 17), (19, 22)),
}

LAYOUTS_BY_COUNT = {
    16: (1, 3, 4, 5),
    15: (2, 6),
    19: (0, 7, 8),
}

PITCH_AT_SCALE_1 = 20.0  # pixels
MIN_SCALE = 0.82  # inside the fitting's 0.80 .. 1.19, so that a shift of a pixel still fits
MAX_SCALE = 1.17


def luhn_valid(digits):
    """The Luhn test: from the last digit, every second digit doubled (minus 9 above 9)."""
    total = 0
    for i, d in enumerate(reversed(digits)):
        if i % 2 == 1:
            d = 2 * d - 9 if d > 4 else 2 * d
        total += d
    return total % 10 == 0


def luhn_complete(digits):
    """Appends the check digit that makes `digits` pass the Luhn test."""
    for check in range(10):
        if luhn_valid(list(digits) + [check]):
            return list(digits) + [check]
    raise AssertionError("some check digit always passes")
