"""Writes the card-detection evaluation frames (card_frames.py) and their truth.

  /usr/bin/python3 detection_frames.py --out DIR [--frames 12] [--jobs 4]
  /usr/bin/python3 detection_frames.py --out DIR --names 6001003-1920x1080 ... [--level 9]

The fixed frames of `make test` (cardlens/ocr/card_detector/testdata) are
TEST_FRAMES, written with --out cardlens/ocr/card_detector/testdata --test-frames.

Every condition has its own seeds (6 000 000 + 1000 x condition index + k);
the same seed is rendered at 1280 x 720 and at 1920 x 1080, so both sizes
show the same scene. A frame is named "<seed>-<cols>x<rows>". DIR gets one
gzip-compressed NV21 file per frame and frames.txt, one line per frame:

  name condition cols rows guide-left guide-top guide-right guide-bottom corners

corners are the true top-left, top-right, bottom-right and bottom-left
corners (8 numbers, frame pixels; pixel k covers k .. k + 1), or "-" for a
card-free frame.
"""
import argparse
import gzip
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import card_frames  # noqa: E402

FIRST_SEED = 6_000_000
SIZES = ((720, 1280), (1080, 1920))
# name: overrides; None values are drawn per frame.
CONDITIONS = (
    ("plain", {"background": "plain", "low_light": False, "glare": False, "motion_blur": False}),
    ("cluttered", {"background": "cluttered", "low_light": False, "glare": False, "motion_blur": False}),
    ("low-light", {"low_light": True, "glare": False, "motion_blur": False}),
    ("motion-blur", {"low_light": False, "glare": False, "motion_blur": True}),
    ("glare", {"low_light": False, "glare": True, "motion_blur": False}),
    ("rotated", {"low_light": False, "glare": False, "motion_blur": False, "roll": None}),
    ("card-free", {"card": False}),
)


def _overrides(condition, seed):
    overrides = dict(dict(CONDITIONS)[condition])
    if "roll" in overrides:  # in-plane rotation of up to 10 degrees either way
        overrides["roll"] = float(np.random.default_rng([0x726f6c, seed]).uniform(-10, 10))
    return overrides


def frame_list(frames):
    """(seed, condition, size) of every frame of the set."""
    out = []
    for c, (condition, _) in enumerate(CONDITIONS):
        for k in range(frames):
            for size in SIZES:
                out.append((FIRST_SEED + 1000 * c + k, condition, size))
    return out


def frame_name(seed, size):
    return f"{seed}-{size[1]}x{size[0]}"


def parse_name(name):
    seed, dims = name.split("-")
    cols, rows = dims.split("x")
    seed = int(seed)
    condition = CONDITIONS[(seed - FIRST_SEED) // 1000][0]
    return seed, condition, (int(rows), int(cols))


# The frames `make test` reads: cluttered 720p and 1080p frames both
# detectors find, and a card-free one.
TEST_FRAMES = ("6001000-1280x720", "6001007-1280x720", "6000003-1920x1080", "6004011-1920x1080",
               "6006000-1280x720")


def _render(job):
    seed, condition, size, out, level = job
    nv21, recipe = card_frames.render_frame(seed, size=size, **_overrides(condition, seed))
    name = frame_name(seed, size)
    with open(os.path.join(out, name + ".nv21.gz"), "wb") as raw:
        with gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=level, mtime=0) as f:
            f.write(nv21)
    guide = " ".join(str(v) for v in card_frames.guide(size))
    if recipe["card"]:
        corners = " ".join(f"{v:.2f}" for p in card_frames.card_corners(recipe) for v in p)
    else:
        corners = "-"
    return f"{name} {condition} {size[1]} {size[0]} {guide} {corners}\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--frames", type=int, default=12, help="frames per condition and size")
    parser.add_argument("--names", nargs="*", help="only these frames")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--level", type=int, default=6, help="gzip level")
    parser.add_argument("--test-frames", action="store_true",
                        help="the frames of make test, at gzip level 9")
    args = parser.parse_args()
    if args.test_frames:
        args.names, args.level = list(TEST_FRAMES), 9
    os.makedirs(args.out, exist_ok=True)
    if args.names:
        jobs = [parse_name(n) for n in args.names]
    else:
        jobs = frame_list(args.frames)
    jobs = [(seed, condition, size, args.out, args.level) for seed, condition, size in jobs]
    with multiprocessing.Pool(args.jobs) as pool:
        lines = pool.map(_render, jobs, chunksize=1)
    with open(os.path.join(args.out, "frames.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
