"""Reads validation number fields with a trained bundle: the figures that
choose between training variants, on seeds that neither the training nor
the held-out sets use.

  /usr/bin/python3 validate_numbers.py --tools BUILD/cardlens --bundle B [--cache DIR] [--misreads]

Validation fields start at 1 500 000 (training uses 0 .. N-1, the trainer's
window check 1 000 000 .. 1 000 299, the held-out sets 3 000 000 and up).
The rendered fields are kept in --cache so that variants are compared on
the same pixels without rendering them again. --misreads lists every wrong
reading with its recipe and kind of error: a wrong digit count is the
layout fit (a shorter layout placed on the field's strongest digits), wrong
digits at the right count the classifier and the Luhn repair.
"""
import argparse
import collections
import os
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import card_layouts  # noqa: E402
import field_renderer as fr  # noqa: E402
from read_fields import read_fields  # noqa: E402

# name, first seed, overrides, fields
VALIDATION_SETS = (
    ("16 digits", 1_500_000, {"count": 16}, 400),
    ("15 digits", 1_600_000, {"count": 15}, 200),
    ("19 digits", 1_700_000, {"count": 19}, 200),
)
# The minimum digit confidence an app keeps a reading at (README).
THRESHOLD = 0.4


def _render(job):
    seed, overrides = job
    field, digits, _, recipe = fr.render_number_field(seed, **overrides)
    return fr.to_planar(field), "".join(map(str, digits)), recipe["style"]


def rendered_fields(path, size, jobs, render, threads):
    """Fields of size bytes rendered by render(job) -> (planar field, *words), and the words of
    each, read from the cache file path when it exists and written to it otherwise (no cache
    when path is None)."""
    if path and os.path.exists(path):
        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".txt") as f:
            meta = [line.split() for line in f]
        return [data[k * size:(k + 1) * size] for k in range(len(meta))], meta
    with Pool(threads) as pool:
        results = pool.map(render, jobs, chunksize=8)
    fields = [r[0] for r in results]
    meta = [list(r[1:]) for r in results]
    if path:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"".join(fields))
        with open(path + ".txt", "w") as f:
            f.writelines(" ".join(m) + "\n" for m in meta)
    return fields, meta


def validation_fields(cache, threads):
    path = cache and os.path.join(cache, "validation_numbers.bin")
    jobs, names = [], []
    for name, first, overrides, n in VALIDATION_SETS:
        jobs += [(first + k, overrides) for k in range(n)]
        names += [name] * n
    size = fr.NUMBER_FIELD[0] * fr.NUMBER_FIELD[1] * 3
    fields, meta = rendered_fields(path, size, jobs, _render, threads)
    return names, fields, [m[0] for m in meta], [m[1] for m in meta]


def _seeds():
    return [(first + k, overrides) for _, first, overrides, n in VALIDATION_SETS for k in range(n)]


def error_kind(truth, digits):
    if digits == "-":
        return "no reading"
    if len(digits) != len(truth):
        return f"{len(truth)} digits read as {len(digits)}"
    return f"{sum(a != b for a, b in zip(truth, digits))} digits wrong"


def validate(tools, bundle, cache=None, threads=4, misreads=False):
    names, fields, truths, styles = validation_fields(cache, threads)
    # Reading is single-threaded per process: split the fields over processes.
    chunks = [(tools, bundle, fields[k::threads]) for k in range(threads)]
    with Pool(threads) as pool:
        parts = pool.map(_read_chunk, chunks)
    reads = [None] * len(fields)
    for k, part in enumerate(parts):
        reads[k::threads] = part
    by = collections.defaultdict(lambda: [0, 0])
    wrong_kept = 0
    kinds = collections.Counter()
    for (seed, overrides), name, truth, style, (_, digits, min_conf, _) in zip(
            _seeds(), names, truths, styles, reads):
        ok = digits == truth
        for key in (name, style):
            by[key][0] += ok
            by[key][1] += 1
        if not ok:
            kinds[error_kind(truth, digits)] += 1
            if misreads:
                r = fr.number_field_recipe(seed, **overrides)
                print(f"{name}, {seed}, {fr.font_name(r['font'])}, {style}, {r['background']}, "
                      f"layout {r['layout']}, scale {r['scale']:.3f}: {truth} -> {digits} "
                      f"({min_conf:.3f}): {error_kind(truth, digits)}")
        if not ok and digits != "-" and min_conf >= THRESHOLD and card_layouts.luhn_valid(
                [int(c) for c in digits]):
            wrong_kept += 1
    scores = {k: (ok, n) for k, (ok, n) in sorted(by.items())}
    scores["wrong passing Luhn"] = (wrong_kept, len(fields))
    return scores, kinds


def _read_chunk(args):
    tools, bundle, fields = args
    return read_fields(tools, "numbers", bundle, fr.NUMBER_FIELD, fields)


def run_validation(description, validate_with, bundle_help):
    """The command line both validation readers share: reads with validate_with and prints
    the scores and the kinds of error."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--tools", required=True)
    p.add_argument("--bundle", required=True, help=bundle_help)
    p.add_argument("--cache")
    p.add_argument("--threads", type=int, default=4)
    p.add_argument("--misreads", action="store_true", help="list the wrong readings")
    args = p.parse_args()
    scores, kinds = validate_with(args.tools, args.bundle, args.cache, args.threads,
                                  args.misreads)
    for k, (ok, n) in scores.items():
        print(f"{k}: {ok}/{n} ({100.0 * ok / n:.1f}%)")
    for k, count in sorted(kinds.items()):
        print(f"error, {k}: {count}")


if __name__ == "__main__":
    run_validation(__doc__, validate, 'a serialized bundle, or "-" for the built-in')
