"""Deterministic renderer of rectified card fields.

Every sample is named by an integer seed: the same seed (and the same
overrides) always gives the same pixels. Number fields are 59 x 480 x 3, the
size the card-number recognizer reads; date fields are 41 x 325 x 3. Both
come out as uint8 arrays of shape (rows, cols, 3) together with the pixel
centres of their characters.
"""
import io
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy import ndimage

import card_layouts

FONT_DIR = "/usr/share/fonts/truetype"
# Fonts the models are trained on (Debian packages fonts-ocr-a, fonts-dejavu-core,
# fonts-liberation2, fonts-freefont-ttf, fonts-hack).
TRAINING_FONTS = (
    "ocr-a/OCRA.ttf",
    "ocr-a/OCRABold.ttf",
    "ocr-a/OCRACondensed.ttf",
    "dejavu/DejaVuSansMono.ttf",
    "dejavu/DejaVuSansMono-Bold.ttf",
    "dejavu/DejaVuSans-Bold.ttf",
    "liberation2/LiberationMono-Regular.ttf",
    "liberation2/LiberationMono-Bold.ttf",
    "liberation2/LiberationSans-Regular.ttf",
    "liberation2/LiberationSans-Bold.ttf",
    "freefont/FreeMonoBold.ttf",
    "freefont/FreeSans.ttf",
    "hack/Hack-Regular.ttf",
    "hack/Hack-Bold.ttf",
)
# Never shown to a trainer (fonts-inconsolata): measures how the models carry
# over to a design they have not seen.
HELD_OUT_FONT = "inconsolata/Inconsolata.otf"

NUMBER_FIELD = (59, 480)
DATE_FIELD = (41, 325)
SUPERSAMPLE = 2

_font_cache = {}


def font_name(path):
    return path.rsplit("/", 1)[-1].rsplit(".", 1)[0]


def _font(path, size):
    key = (path, size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(f"{FONT_DIR}/{path}", size)
    return _font_cache[key]


def _digit_height_ratio(path):
    """Height of the digit '8' per point of font size."""
    f = _font(path, 200)
    box = f.getbbox("8")
    return (box[3] - box[1]) / 200.0


# ---------------------------------------------------------------- backgrounds

def _smooth_noise(rng, shape, sigma):
    n = rng.standard_normal(shape).astype(np.float32)
    n = ndimage.gaussian_filter(n, sigma)
    return n / (n.std() + 1e-6)


def _random_colour(rng, low=0, high=255):
    return rng.uniform(low, high, size=3).astype(np.float32)


def _background(rng, shape, kind):
    h, w = shape
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    if kind == "plain":
        img = np.ones((h, w, 3), np.float32) * _random_colour(rng, 20, 235)
    elif kind == "gradient":
        a, b = _random_colour(rng, 10, 245), _random_colour(rng, 10, 245)
        theta = rng.uniform(0, 2 * math.pi)
        t = (xx * math.cos(theta) + yy * math.sin(theta))
        t = (t - t.min()) / (t.max() - t.min() + 1e-6)
        img = a + (b - a) * t[..., None]
    elif kind == "pattern":
        base = _random_colour(rng, 30, 225)
        other = _random_colour(rng, 30, 225)
        f1, f2 = rng.uniform(0.02, 0.25), rng.uniform(0.01, 0.12)
        th1, th2 = rng.uniform(0, math.pi, 2)
        wave = np.sin(f1 * (xx * math.cos(th1) + yy * math.sin(th1))
                      + 3 * np.sin(f2 * (xx * math.cos(th2) + yy * math.sin(th2))))
        amp = rng.uniform(0.1, 0.5)
        img = base + (other - base) * (0.5 + 0.5 * wave[..., None]) * amp
    else:  # "photo": noise at a few scales and random shapes
        img = np.zeros((h, w, 3), np.float32)
        for sigma, amp in ((30.0, 40), (8.0, 25), (2.0, 10)):
            img += _smooth_noise(rng, (h, w, 3), (sigma, sigma, 0)) * rng.uniform(5, amp)
        img += _random_colour(rng, 40, 215)
        pil = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
        draw = ImageDraw.Draw(pil)
        for _ in range(int(rng.integers(2, 9))):
            x0, y0 = rng.uniform(-w * 0.2, w), rng.uniform(-h, h)
            x1, y1 = x0 + rng.uniform(10, w * 0.6), y0 + rng.uniform(10, h * 2)
            colour = tuple(int(c) for c in _random_colour(rng, 20, 235))
            shape = rng.integers(0, 3)
            if shape == 0:
                draw.ellipse([x0, y0, x1, y1], fill=colour)
            elif shape == 1:
                draw.rectangle([x0, y0, x1, y1], fill=colour)
            else:
                draw.line([x0, y0, x1, y1], fill=colour, width=int(rng.integers(1, 6)))
        img = ndimage.gaussian_filter(np.asarray(pil, np.float32), (1.5, 1.5, 0))
    return img


def _clutter(rng, shape, avoid_rows):
    """Mask of small unrelated text (letters, small digits) off the number's rows."""
    h, w = shape
    mask = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(mask)
    font = _font(TRAINING_FONTS[int(rng.integers(0, len(TRAINING_FONTS)))],
                 int(rng.integers(10, 18)) * SUPERSAMPLE)
    text = "".join(rng.choice(list("ABCDEFGHJKLMNPRSTUVWXYZ0123456789/ "), int(rng.integers(4, 14))))
    top = rng.random() < 0.5
    y = rng.uniform(-12, 2) * SUPERSAMPLE if top else (h - rng.uniform(2, 10) * SUPERSAMPLE)
    if top and y + 16 * SUPERSAMPLE > avoid_rows[0]:
        y = avoid_rows[0] - 16 * SUPERSAMPLE
    draw.text((rng.uniform(0, w * 0.7), y), text, fill=255, font=font)
    return np.asarray(mask, np.float32) / 255.0


# --------------------------------------------------------------------- glyphs

def _text_mask(shape, glyphs):
    """Draws (char, font path, height px, x centre, y centre, x stretch) glyphs."""
    h, w = shape
    mask = np.zeros((h, w), np.float32)
    for ch, path, height, cx, cy, stretch in glyphs:
        size = max(4, int(round(height / _digit_height_ratio(path))))
        f = _font(path, size)
        box = f.getbbox(ch)
        gw, gh = box[2] - box[0] + 4, box[3] - box[1] + 4
        tile = Image.new("L", (gw, gh), 0)
        ImageDraw.Draw(tile).text((2 - box[0], 2 - box[1]), ch, fill=255, font=f)
        if abs(stretch - 1.0) > 1e-3:
            gw = max(1, int(round(gw * stretch)))
            tile = tile.resize((gw, gh), Image.BILINEAR)
        t = np.asarray(tile, np.float32) / 255.0
        x0 = int(round(cx - gw / 2.0))
        y0 = int(round(cy - gh / 2.0))
        xs, ys = max(0, x0), max(0, y0)
        xe, ye = min(w, x0 + gw), min(h, y0 + gh)
        if xe > xs and ye > ys:
            region = mask[ys:ye, xs:xe]
            np.maximum(region, t[ys - y0:ye - y0, xs - x0:xe - x0], out=region)
    return mask


def _apply_text(rng, img, mask, style):
    if style == "flat":
        bg_lum = float(img.mean())
        ink = _random_colour(rng, 0, 255)
        # Keep the print readable: at least 70 levels away from the card.
        lum = float(ink.mean())
        if abs(lum - bg_lum) < 70:
            ink = ink * 0 + (max(0.0, bg_lum - 110) if bg_lum > 128 else min(255.0, bg_lum + 110))
            ink = ink + rng.uniform(-20, 20, 3)
        soft = ndimage.gaussian_filter(mask, 0.6)
        return img * (1 - soft[..., None]) + ink * soft[..., None]
    # Embossed: raised plastic lit from a random direction, optionally tipped.
    height = ndimage.gaussian_filter(mask, rng.uniform(1.0, 2.2))
    gy, gx = np.gradient(height)
    azimuth = rng.uniform(0, 2 * math.pi)
    shade = gx * math.cos(azimuth) + gy * math.sin(azimuth)
    shade /= (np.abs(shade).max() + 1e-6)
    strength = rng.uniform(70, 150)
    out = img + shade[..., None] * strength
    if rng.random() < 0.5:  # tipping foil on the raised tops
        tip = np.array(rng.choice([[235, 235, 235], [220, 190, 90], [30, 30, 30], [200, 200, 210]]),
                       np.float32) + rng.uniform(-15, 15, 3)
        cover = ndimage.gaussian_filter(mask, 0.7) * rng.uniform(0.6, 1.0)
        out = out * (1 - cover[..., None]) + tip * cover[..., None] + shade[..., None] * strength * 0.4
    else:  # plain plastic: the raised part is a little lighter or darker
        out = out + mask[..., None] * rng.uniform(-25, 25)
    return out


# -------------------------------------------------------------------- effects

def _photometric(rng, img, low_light=None, glare=None):
    h, w = img.shape[:2]
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    # Uneven lighting.
    theta = rng.uniform(0, 2 * math.pi)
    t = (xx * math.cos(theta) + yy * math.sin(theta)) / max(h, w)
    gain = rng.uniform(0.75, 1.15) + rng.uniform(-0.25, 0.25) * t
    if low_light is None:
        low_light = rng.random() < 0.15
    if low_light:
        gain = gain * rng.uniform(0.25, 0.5)
    img = img * gain[..., None]
    if glare is None:
        glare = rng.random() < 0.2
    if glare:
        gx, gy = rng.uniform(0, w), rng.uniform(0, h)
        sx = rng.uniform(0.05, 0.3) * w
        sy = rng.uniform(0.3, 1.5) * h
        blob = np.exp(-0.5 * (((xx - gx) / sx) ** 2 + ((yy - gy) / sy) ** 2))
        img = img + blob[..., None] * rng.uniform(60, 180)
    return img, low_light


def _finish(rng, img, shape, low_light, gray=False):
    """Down-samples, blurs, adds sensor noise and JPEG artefacts."""
    h, w = shape
    pil = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).resize((w, h), Image.BOX)
    out = np.asarray(pil, np.float32)
    sigma = rng.uniform(0.0, 1.1)
    if sigma > 0.2:
        out = ndimage.gaussian_filter(out, (sigma, sigma, 0))
    noise = rng.uniform(1.0, 5.0) * (2.0 if low_light else 1.0)
    noise_shape = out.shape[:2] + (1,) if gray else out.shape
    out = out + rng.standard_normal(noise_shape).astype(np.float32) * noise
    out = np.clip(out, 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        buf = io.BytesIO()
        Image.fromarray(out).save(buf, format="JPEG", quality=int(rng.integers(35, 92)))
        buf.seek(0)
        out = np.asarray(Image.open(buf).convert("RGB"), np.uint8)
    return out


# -------------------------------------------------------------- number fields

def _draw_choice(rng, options):
    return options[int(rng.integers(0, len(options)))]


def resumed_rng(state):
    """A generator that continues from a recipe's saved state: the drawing of a
    sample goes on where the drawing of its recipe stopped."""
    rng = np.random.default_rng()
    rng.bit_generator.state = state
    return rng


def number_field_recipe(seed, font=None, style=None, count=None, background=None,
                      low_light=None, glare=None, gray=False):
    """Everything that defines one number field; drawn from the seed."""
    rng = np.random.default_rng([0x6e756d, seed])
    recipe = {"seed": seed}
    recipe["font"] = font or _draw_choice(rng, TRAINING_FONTS)
    recipe["style"] = style or _draw_choice(rng, ("embossed", "flat"))
    recipe["count"] = count or _draw_choice(rng, (16, 16, 16, 15, 19))
    recipe["layout"] = _draw_choice(rng, card_layouts.LAYOUTS_BY_COUNT[recipe["count"]])
    recipe["background"] = background or _draw_choice(rng, ("plain", "gradient", "pattern", "photo"))
    positions = card_layouts.LAYOUTS[recipe["layout"]]
    span = positions[-1] - positions[0]
    max_scale = min(card_layouts.MAX_SCALE, (NUMBER_FIELD[1] - 30.0) / (span * 20.0))
    recipe["scale"] = float(rng.uniform(card_layouts.MIN_SCALE, max_scale))
    recipe["digits"] = card_layouts.luhn_complete([int(d) for d in rng.integers(0, 10, recipe["count"] - 1)])
    recipe["low_light"] = low_light
    recipe["glare"] = glare
    recipe["gray"] = gray
    recipe["rng_state"] = rng.bit_generator.state
    return recipe


def render_number_field(seed, **overrides):
    """Returns (field uint8 [59, 480, 3], digits, centres [(x, y) px per digit], recipe)."""
    recipe = number_field_recipe(seed, **overrides)
    rng = resumed_rng(recipe["rng_state"])
    h, w = NUMBER_FIELD
    s = SUPERSAMPLE
    pitch = card_layouts.PITCH_AT_SCALE_1 * recipe["scale"]
    positions = card_layouts.LAYOUTS[recipe["layout"]]
    span = (positions[-1] - positions[0]) * pitch
    first = rng.uniform(14.0, w - 14.0 - span)
    cy = rng.uniform(25.0, 35.0)
    tilt = math.radians(rng.uniform(-1.2, 1.2))
    height = float(np.clip(pitch * rng.uniform(1.05, 1.3), 16.0, 28.0))
    stretch = rng.uniform(0.85, 1.15)
    centres, glyphs = [], []
    for d, p in zip(recipe["digits"], positions):
        x = first + (p - positions[0]) * pitch + rng.uniform(-0.5, 0.5)
        y = cy + (x - w / 2) * math.tan(tilt) + rng.uniform(-0.5, 0.5)
        centres.append((x, y))
        glyphs.append((str(d), recipe["font"], height * s, (x + 0.5) * s - 0.5, (y + 0.5) * s - 0.5,
                       stretch))
    img = _background(rng, (h * s, w * s), recipe["background"])
    if rng.random() < 0.25:
        clutter = _clutter(rng, (h * s, w * s), ((cy - height) * s, (cy + height) * s))
        img = img * (1 - clutter[..., None]) + _random_colour(rng) * clutter[..., None]
    img = _apply_text(rng, img, _text_mask((h * s, w * s), glyphs), recipe["style"])
    img, low = _photometric(rng, img, recipe["low_light"], recipe["glare"])
    if recipe["gray"]:
        img = np.repeat(img.mean(axis=2, keepdims=True), 3, axis=2)
    field = _finish(rng, img, (h, w), low, recipe["gray"])
    return field, recipe["digits"], centres, recipe


# ---------------------------------------------------------------- date fields

DATE_FORMATS = ("MM/YY", "MM/DD/YY", "MM.YY")
DATE_PITCH_AT_SCALE_1 = 15.0  # pixels: the date layouts' pitch factor times the step


def date_field_recipe(seed, font=None, style=None, fmt=None, year=None, gray=False):
    rng = np.random.default_rng([0x646174, seed])
    recipe = {"seed": seed}
    recipe["font"] = font or _draw_choice(rng, TRAINING_FONTS)
    recipe["style"] = style or _draw_choice(rng, ("embossed", "flat"))
    # Month and year with a slash are by far the most common on cards.
    recipe["format"] = fmt or DATE_FORMATS[int(rng.choice(3, p=(0.7, 0.1, 0.2)))]
    recipe["background"] = _draw_choice(rng, ("plain", "gradient", "pattern", "photo"))
    year = year if year is not None else int(rng.integers(2026, 2036))
    month = int(rng.integers(1, 13))
    day = int(rng.integers(1, 29))
    recipe["year"] = year
    yy = year % 100
    if recipe["format"] == "MM/YY":
        recipe["text"] = f"{month:02d}/{yy:02d}"
    elif recipe["format"] == "MM.YY":
        recipe["text"] = f"{month:02d}.{yy:02d}"
    else:
        recipe["text"] = f"{month:02d}/{day:02d}/{yy:02d}"
    recipe["gray"] = gray
    recipe["rng_state"] = rng.bit_generator.state
    return recipe


def render_date_field(seed, **overrides):
    """Returns (field uint8 [41, 325, 3], text, centres per character, recipe)."""
    recipe = date_field_recipe(seed, **overrides)
    rng = resumed_rng(recipe["rng_state"])
    h, w = DATE_FIELD
    s = SUPERSAMPLE
    scale = rng.uniform(0.85, 1.15)
    pitch = DATE_PITCH_AT_SCALE_1 * scale
    n = len(recipe["text"])
    first = rng.uniform(14.0, w - 14.0 - (n - 1) * pitch)
    cy = rng.uniform(18.5, 21.5)
    height = float(np.clip(pitch * rng.uniform(1.1, 1.35), 14.0, 22.0))
    stretch = rng.uniform(0.85, 1.1)
    centres, glyphs = [], []
    for k, ch in enumerate(recipe["text"]):
        x = first + k * pitch + rng.uniform(-0.4, 0.4)
        y = cy + rng.uniform(-0.4, 0.4)
        gy = y + (height * 0.35 if ch == "." else 0.0)
        centres.append((x, y))
        glyphs.append((ch, recipe["font"], height * s, (x + 0.5) * s - 0.5,
                       (gy + 0.5) * s - 0.5, stretch))
    img = _background(rng, (h * s, w * s), recipe["background"])
    if rng.random() < 0.3:  # a start date or a label beside the expiry date
        label = "".join(rng.choice(list("VALIDTHRUGOODEXPIRES "), int(rng.integers(4, 10))))
        lx = first - rng.uniform(40, 80)
        ly = cy + rng.uniform(-6, 6)
        glyphs_l = [(c, recipe["font"], height * 0.5 * s, (lx + i * pitch * 0.45) * s, ly * s, 1.0)
                    for i, c in enumerate(label) if c != " " and lx + i * pitch * 0.45 < first - pitch]
        mask_l = _text_mask((h * s, w * s), glyphs_l)
        img = img * (1 - mask_l[..., None]) + _random_colour(rng) * mask_l[..., None]
    img = _apply_text(rng, img, _text_mask((h * s, w * s), glyphs), recipe["style"])
    img, low = _photometric(rng, img)
    if recipe["gray"]:
        img = np.repeat(img.mean(axis=2, keepdims=True), 3, axis=2)
    field = _finish(rng, img, (h, w), low, recipe["gray"])
    return field, recipe["text"], centres, recipe


def to_planar(field):
    """(rows, cols, 3) -> planar, column-major bytes as the library reads them."""
    return np.ascontiguousarray(field.transpose(2, 1, 0)).tobytes()
