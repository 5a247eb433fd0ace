"""Reads validation date fields with a trained date bundle: the figures that
choose between training variants of the date model, on seeds that neither
the training nor the held-out sets use.

  /usr/bin/python3 validate_dates.py --tools BUILD/cardlens --bundle B [--cache DIR] [--misreads]

Validation date fields start at 1 800 000 (training uses 0 .. N-1, the
trainer's window check 1 000 000 .. 1 000 299, the held-out sets 4 000 000
and up). --misreads lists every wrong reading with what kind of error it is:
a six-digit date read as a four-digit one (the layout fit), wrong digits
(the classifier), a wrong separator, or a reading whose status is negative.
"""
import collections
import os
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_renderer as fr  # noqa: E402
from read_fields import read_fields  # noqa: E402
from validate_numbers import rendered_fields, run_validation  # noqa: E402

# name, first seed, overrides, fields
VALIDATION_SETS = (
    ("dates", 1_800_000, {}, 400),
    ("MM/DD/YY dates", 1_900_000, {"fmt": "MM/DD/YY"}, 200),
)
YEAR = 2026


def _render(job):
    seed, overrides = job
    field, text, _, recipe = fr.render_date_field(seed, **overrides)
    return fr.to_planar(field), text, recipe["format"], recipe["style"]


def validation_fields(cache, threads):
    path = cache and os.path.join(cache, "validation_dates.bin")
    jobs = [(first + k, overrides) for _, first, overrides, n in VALIDATION_SETS for k in range(n)]
    size = fr.DATE_FIELD[0] * fr.DATE_FIELD[1] * 3
    fields, meta = rendered_fields(path, size, jobs, _render, threads)
    names = [name for name, _, _, n in VALIDATION_SETS for _ in range(n)]
    return names, [j[0] for j in jobs], fields, meta


def error_kind(truth, status, text):
    if status < 1:
        return "negative status" if text == truth else "no date"
    if len(text) != len(truth):
        digits = {5: 4, 8: 6}
        return f"{digits.get(len(truth))} digits read as {digits.get(len(text), len(text))}"
    if text.replace(".", "/") == truth.replace(".", "/"):
        return "separator"
    return "wrong digits"


def _read_chunk(args):
    tools, bundle, fields = args
    return read_fields(tools, "dates", bundle, fr.DATE_FIELD, fields, YEAR)


def validate(tools, bundle, cache=None, threads=4, misreads=False):
    names, seeds, fields, meta = validation_fields(cache, threads)
    with Pool(threads) as pool:
        parts = pool.map(_read_chunk, [(tools, bundle, fields[k::threads]) for k in range(threads)])
    reads = [None] * len(fields)
    for k, part in enumerate(parts):
        reads[k::threads] = part
    by = collections.defaultdict(lambda: [0, 0])
    kinds = collections.Counter()
    for name, seed, (truth, fmt, style), (status, text, _, _) in zip(names, seeds, meta, reads):
        ok = status >= 1 and text == truth
        for key in (name, fmt, style):
            by[key][0] += ok
            by[key][1] += 1
        if not ok:
            kind = error_kind(truth, status, text)
            kinds[kind] += 1
            if misreads:
                print(f"{name}, {seed}, {style}: {truth} -> {text} ({status}): {kind}")
    scores = {k: (ok, n) for k, (ok, n) in sorted(by.items())}
    return scores, kinds


if __name__ == "__main__":
    run_validation(__doc__, validate, "a serialized date model bundle")
