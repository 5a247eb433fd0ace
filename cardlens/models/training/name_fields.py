"""Deterministic renderer of cardholder-name fields, 63 x 375 x 3 as the
rectifier cuts them, with the number fields' backgrounds, print styles and
distortions (field_renderer). Names are set at a fixed pitch, each glyph
centred on its slot, as embossers set them.
"""
import math

import numpy as np

import field_renderer as fr
import name_vocabulary

NAME_FIELD = (63, 375)
MIN_PITCH = 10.5  # pixels between character centres
MAX_PITCH = 14.0


def name_field_recipe(seed, font=None, style=None, name=None, held_out=False, pool=None,
                      gray=False, other_print=None):
    """Everything that defines one name field; drawn from the seed. `other_print`
    True puts the card's other print (number, dates, labels) above or below
    every such field; None leaves it to the seed (about one field in three)."""
    rng = np.random.default_rng([0x6e616d, seed])
    recipe = {"seed": seed}
    recipe["font"] = font or fr._draw_choice(rng, fr.TRAINING_FONTS)
    recipe["style"] = style or fr._draw_choice(rng, ("embossed", "flat"))
    recipe["background"] = fr._draw_choice(rng, ("plain", "gradient", "pattern", "photo"))
    recipe["name"] = name or name_vocabulary.draw_name(rng, held_out, pool)
    n = len(recipe["name"])
    max_pitch = min(MAX_PITCH, (NAME_FIELD[1] - 30.0) / max(1, n - 1))
    recipe["pitch"] = float(rng.uniform(MIN_PITCH, max(MIN_PITCH, max_pitch)))
    recipe["gray"] = gray
    recipe["other_print"] = other_print
    recipe["rng_state"] = rng.bit_generator.state
    return recipe


def _clutter_text(rng, shape, name_top, name_bottom):
    """Mask of the card's other lines (number, dates, labels) beyond the name."""
    h, w = shape
    s = fr.SUPERSAMPLE
    glyphs = []
    font = fr._draw_choice(rng, fr.TRAINING_FONTS)
    above = rng.random() < 0.5
    height = rng.uniform(8, 16)
    if above:
        cy = name_top - rng.uniform(4, 10) - height / 2
    else:
        cy = name_bottom + rng.uniform(4, 10) + height / 2
    text = "".join(rng.choice(list("0123456789/ ABCDEFGHIKLMNOPRSTUVWY"), int(rng.integers(3, 20))))
    pitch = height * rng.uniform(0.7, 1.0)
    x = rng.uniform(0, w / s * 0.6)
    for k, ch in enumerate(text):
        if ch != " ":
            glyphs.append((ch, font, height * s, (x + k * pitch) * s, cy * s, 1.0))
    return fr._text_mask(shape, glyphs)


def render_name_field(seed, **overrides):
    """Returns (field uint8 [63, 375, 3], name, centres [(x, y) px per character], recipe)."""
    recipe = name_field_recipe(seed, **overrides)
    rng = fr.resumed_rng(recipe["rng_state"])
    h, w = NAME_FIELD
    s = fr.SUPERSAMPLE
    name = recipe["name"]
    pitch = recipe["pitch"]
    n = len(name)
    span = (n - 1) * pitch
    first = rng.uniform(14.0, max(14.0, w - 14.0 - span))
    cy = rng.uniform(26.0, 37.0)
    tilt = math.radians(rng.uniform(-1.0, 1.0))
    height = float(np.clip(pitch * rng.uniform(1.0, 1.3), 11.0, 18.0))
    stretch = rng.uniform(0.8, 1.05)
    centres, glyphs = [], []
    for k, ch in enumerate(name):
        x = first + k * pitch + rng.uniform(-0.4, 0.4)
        y = cy + (x - w / 2) * math.tan(tilt) + rng.uniform(-0.4, 0.4)
        centres.append((x, y))
        if ch == " ":
            continue
        gy = y + (height * 0.4 if ch == "." else 0.0)
        glyphs.append((ch, recipe["font"], height * s, (x + 0.5) * s - 0.5, (gy + 0.5) * s - 0.5,
                       stretch))
    img = fr._background(rng, (h * s, w * s), recipe["background"])
    drawn = rng.random() < 0.35
    if drawn if recipe["other_print"] is None else recipe["other_print"]:
        clutter = _clutter_text(rng, (h * s, w * s), cy - height / 2, cy + height / 2)
        img = img * (1 - clutter[..., None]) + fr._random_colour(rng) * clutter[..., None]
    img = fr._apply_text(rng, img, fr._text_mask((h * s, w * s), glyphs), recipe["style"])
    img, low = fr._photometric(rng, img)
    if recipe["gray"]:
        img = np.repeat(img.mean(axis=2, keepdims=True), 3, axis=2)
    field = fr._finish(rng, img, (h, w), low, recipe["gray"])
    return field, name, centres, recipe


# Held-out name sets: seeds from 5 000 000 (no trainer renders them) and
# names of the held-out words only. Name, first seed, overrides, fields in
# the fixed test (testdata/names.*), fields in the report.
NAME_SETS = (
    ("names", 5_000_000, {"held_out": True}, 24, 400),
    ("names, held-out font", 5_100_000, {"held_out": True, "font": fr.HELD_OUT_FONT}, 0, 200),
)
