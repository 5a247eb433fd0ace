"""Deterministic camera frames of whole cards, in NV21, for the road test
(frame -> card detection -> rectification -> number and date reading) and
the detection evaluation (tools/detect_eval_frames.py).

A card of 500 x 315 (rendered at twice that) carries a number in the
rectifier's number field, a date in its date field and a cardholder name
(of held-out words, name_vocabulary) in its name field, drawn like the
rectified fields of field_renderer; a pinhole camera puts it into the frame
(1280 x 720 unless a size is asked for; the scene scales with the width)
under a perspective tilt and an in-plane rotation, on a plain or a cluttered
background, optionally in low light, with glare or with motion blur. A
card-free frame is the same scene without the card. The seed (with the
overrides) names every frame; card_corners gives the true corners.
"""
import math

import numpy as np
from scipy import ndimage

import card_layouts
import field_renderer as fr
import name_vocabulary

FRAME = (720, 1280)
CARD = (315, 500)
NUMBER_CROP = (31, 158)  # left, top of the 480 x 59 number field
DATE_CROP = (24, 220)  # left, top of the 325 x 41 date field
NAME_CROP = (15, 246)  # left, top of the 375 x 63 name field
CARD_WIDTH_IN_FRAME = 760.0  # pixels at 1280 columns
FOCAL = 1100.0  # pixels at 1280 columns
# The guide rectangle the road hands to the detector (left, top, right, bottom).
GUIDE = (230, 101, 1050, 618)


def guide(size=FRAME):
    """The guide rectangle of a frame of size (rows, cols): GUIDE scaled with the width."""
    k = size[1] / FRAME[1]
    return tuple(int(round(v * k)) for v in GUIDE)


def _card_image(rng, recipe):
    s = fr.SUPERSAMPLE
    h, w = CARD[0] * s, CARD[1] * s
    img = fr._background(rng, (h, w), recipe["background"])
    pitch = card_layouts.PITCH_AT_SCALE_1 * recipe["scale"]
    positions = card_layouts.LAYOUTS[recipe["layout"]]
    span = (positions[-1] - positions[0]) * pitch
    first = NUMBER_CROP[0] + rng.uniform(14.0, 480 - 14.0 - span)
    cy = NUMBER_CROP[1] + rng.uniform(27.0, 33.0)
    height = float(np.clip(pitch * rng.uniform(1.1, 1.25), 18.0, 27.0))
    glyphs = []
    for d, p in zip(recipe["digits"], positions):
        x = first + (p - positions[0]) * pitch
        glyphs.append((str(d), recipe["font"], height * s, (x + 0.5) * s - 0.5, (cy + 0.5) * s - 0.5, 1.0))
    # The expiry date in the date field.
    dpitch = fr.DATE_PITCH_AT_SCALE_1 * rng.uniform(0.95, 1.1)
    dfirst = DATE_CROP[0] + rng.uniform(60.0, 200.0)
    dcy = DATE_CROP[1] + rng.uniform(19.0, 21.0)
    dheight = float(np.clip(dpitch * 1.2, 14.0, 20.0))
    for k, ch in enumerate(recipe["date"]):
        x = dfirst + k * dpitch
        y = dcy + (dheight * 0.35 if ch == "." else 0.0)
        glyphs.append((ch, recipe["font"], dheight * s, (x + 0.5) * s - 0.5, (y + 0.5) * s - 0.5, 1.0))
    # The name, placed by a generator of its own so that the number and the
    # date come out as they did before cards carried names.
    name_rng = np.random.default_rng([0x6e6d70, recipe["seed"]])
    npitch = name_rng.uniform(11.5, 13.0)
    nspan = (len(recipe["name"]) - 1) * npitch
    nfirst = NAME_CROP[0] + name_rng.uniform(20.0, max(20.0, 375 - 20.0 - nspan))
    ncy = NAME_CROP[1] + name_rng.uniform(29.0, 34.0)
    nheight = npitch * 1.15
    for k, ch in enumerate(recipe["name"]):
        if ch == " ":
            continue
        x = nfirst + k * npitch
        y = ncy + (nheight * 0.4 if ch == "." else 0.0)
        glyphs.append((ch, recipe["font"], nheight * s, (x + 0.5) * s - 0.5, (y + 0.5) * s - 0.5, 1.0))
    img = fr._apply_text(rng, img, fr._text_mask((h, w), glyphs), recipe["style"])
    return img


def _homography(src, dst):
    a = []
    for (x, y), (u, v) in zip(src, dst):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y, -u])
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y, -v])
    _, _, vt = np.linalg.svd(np.array(a))
    return vt[-1].reshape(3, 3) / vt[-1, -1]


def card_corners(recipe):
    """Frame positions of the card's corners (top-left, top-right, bottom-right, bottom-left);
    pixel (r, k) covers x in k .. k + 1 and y in r .. r + 1."""
    rows, cols = recipe["size"]
    k = cols / FRAME[1]
    w = CARD_WIDTH_IN_FRAME * k
    h = w * CARD[0] / CARD[1]
    corners3 = np.array([[-w / 2, -h / 2, 0], [w / 2, -h / 2, 0], [w / 2, h / 2, 0], [-w / 2, h / 2, 0]])
    ax, ay, az = (math.radians(a) for a in (recipe["tilt_x"], recipe["tilt_y"], recipe["roll"]))
    rx = np.array([[1, 0, 0], [0, math.cos(ax), -math.sin(ax)], [0, math.sin(ax), math.cos(ax)]])
    ry = np.array([[math.cos(ay), 0, math.sin(ay)], [0, 1, 0], [-math.sin(ay), 0, math.cos(ay)]])
    rz = np.array([[math.cos(az), -math.sin(az), 0], [math.sin(az), math.cos(az), 0], [0, 0, 1]])
    p = corners3 @ (rz @ ry @ rx).T
    focal = FOCAL * k
    depth = focal + p[:, 2]
    cx, cy = cols / 2 + recipe["dx"] * k, rows / 2 + recipe["dy"] * k
    return [(cx + focal * x / z, cy + focal * y / z) for (x, y, _), z in zip(p, depth)]


def frame_recipe(seed, tilt=None, background=None, low_light=None, glare=None, font=None,
                 size=FRAME, roll=None, motion_blur=False, card=True):
    """size: (rows, cols); roll: in-plane rotation in degrees (default within 3); motion_blur:
    True, False or None (drawn, 1 in 5); card=False gives a card-free frame. Motion blur is
    off unless asked for: the road frames (model report, road test) never had it."""
    rng = np.random.default_rng([0x66726d, seed])
    # What the road frames never had is drawn from its own generator, so that
    # their pixels stay what they were.
    extra = np.random.default_rng([0x6d6f74, seed])
    recipe = fr.number_field_recipe(seed + 7_000_000, font=font)
    recipe["seed"] = seed
    tilt = tilt if tilt is not None else rng.uniform(0, 20)
    direction = rng.uniform(0, 2 * math.pi)
    recipe["tilt_x"] = tilt * math.sin(direction)
    recipe["tilt_y"] = tilt * math.cos(direction)
    recipe["roll"] = rng.uniform(-3, 3)
    if roll is not None:
        recipe["roll"] = float(roll)
    recipe["dx"], recipe["dy"] = rng.uniform(-15, 15), rng.uniform(-10, 10)
    recipe["frame_background"] = background or fr._draw_choice(rng, ("plain", "cluttered"))
    recipe["low_light"] = low_light if low_light is not None else bool(rng.random() < 0.2)
    recipe["glare"] = glare if glare is not None else bool(rng.random() < 0.2)
    yy = int(rng.integers(27, 35))
    recipe["date"] = f"{int(rng.integers(1, 13)):02d}/{yy:02d}"
    recipe["frame_rng_state"] = rng.bit_generator.state
    recipe["size"] = (int(size[0]), int(size[1]))
    recipe["card"] = bool(card)
    blur = bool(motion_blur) if motion_blur is not None else bool(extra.random() < 0.2)
    # Length in pixels at 1280 columns and direction of the camera's shake.
    recipe["motion_blur"] = (float(extra.uniform(6, 14)), float(extra.uniform(0, math.pi))) if blur else None
    recipe["name"] = name_vocabulary.draw_name(np.random.default_rng([0x6e6d66, seed]),
                                              held_out=True)
    return recipe


def _motion_blur(frame, length, direction):
    """Mean of the frame moved along a line of `length` pixels (whole-pixel steps)."""
    steps = max(2, int(round(length)))
    out = np.zeros_like(frame)
    for i in range(steps):
        t = i / (steps - 1) - 0.5
        dx, dy = int(round(t * length * math.cos(direction))), int(round(t * length * math.sin(direction)))
        out += np.roll(frame, (dy, dx), axis=(0, 1))
    return out / steps


def render_frame(seed, **overrides):
    """Returns (NV21 bytes, recipe). recipe["digits"], recipe["date"] and
    recipe["name"] are the truth, and card_corners(recipe) unless recipe["card"]
    is false."""
    recipe = frame_recipe(seed, **overrides)
    rng = fr.resumed_rng(recipe["frame_rng_state"])
    card = _card_image(rng, recipe)
    h, w = recipe["size"]
    if recipe["frame_background"] == "plain":
        lum = rng.uniform(10, 70) if rng.random() < 0.7 else rng.uniform(200, 250)
        frame = np.ones((h, w, 3), np.float32) * (lum + rng.uniform(-8, 8, 3))
    else:
        frame = fr._background(rng, (h, w), "photo") * rng.uniform(0.4, 0.8)
    if recipe["card"]:
        _draw_card(frame, card, card_corners(recipe))
    frame, low = fr._photometric(rng, frame, recipe["low_light"], recipe["glare"])
    if recipe["motion_blur"]:
        frame = _motion_blur(frame, recipe["motion_blur"][0] * w / FRAME[1], recipe["motion_blur"][1])
    frame = ndimage.gaussian_filter(frame, (rng.uniform(0.3, 0.9),) * 2 + (0,))
    frame = frame + rng.standard_normal(frame.shape).astype(np.float32) * rng.uniform(1, 3) * (2 if low else 1)
    rgb = np.clip(frame, 0, 255)
    return to_nv21(rgb), recipe


def _draw_card(frame, card, corners):
    h, w = frame.shape[:2]
    s = fr.SUPERSAMPLE
    src = [(0, 0), (CARD[1] * s, 0), (CARD[1] * s, CARD[0] * s), (0, CARD[0] * s)]
    hinv = _homography(corners, src)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    pts = np.stack([xx + 0.5, yy + 0.5, np.ones_like(xx)], axis=-1) @ hinv.T
    u = pts[..., 0] / pts[..., 2] - 0.5
    v = pts[..., 1] / pts[..., 2] - 0.5
    inside = (u >= 0) & (u <= CARD[1] * s - 1) & (v >= 0) & (v <= CARD[0] * s - 1)
    card_blur = ndimage.gaussian_filter(card, (0.8, 0.8, 0))
    for k in range(3):
        sampled = ndimage.map_coordinates(card_blur[..., k], [v, u], order=1, mode="nearest")
        frame[..., k] = np.where(inside, sampled, frame[..., k])


def to_nv21(rgb):
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    y = 0.299 * r + 0.587 * g + 0.114 * b
    u = -0.169 * r - 0.331 * g + 0.5 * b + 128
    v = 0.5 * r - 0.419 * g - 0.081 * b + 128
    h, w = y.shape
    vu = np.empty((h // 2, w), np.float64)
    vu[:, 0::2] = v.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    vu[:, 1::2] = u.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    out = np.concatenate([y.ravel(), vu.ravel()])
    return np.clip(np.round(out), 0, 255).astype(np.uint8).tobytes()
