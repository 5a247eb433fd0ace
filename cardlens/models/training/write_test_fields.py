"""Writes the fixed held-out field sets that `make test` reads.

  /usr/bin/python3 write_test_fields.py OUT_DIR

numbers.fields.gz / dates.fields.gz: the fields one after the other, each
one gray plane of column-major bytes (the reader repeats it into the three
colour planes the recognizers read), gzip-compressed; numbers.txt /
dates.txt: one line per field: set name, seed and the truth. Gray fields
keep the files small.
"""
import gzip
import os
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_renderer  # noqa: E402
import held_out_sets  # noqa: E402


def _gray_plane(field):
    return field_renderer.to_planar(field[:, :, :1])


def _number(job):
    seed, overrides = job
    field, digits, _, recipe = field_renderer.render_number_field(seed, gray=True, **overrides)
    return _gray_plane(field), "".join(map(str, digits)), recipe


def _date(job):
    seed, overrides = job
    field, text, _, recipe = field_renderer.render_date_field(seed, gray=True, **overrides)
    return _gray_plane(field), text, recipe


def write(out_dir, kind, sets, render):
    jobs, names = [], []
    for name, first, overrides, n_test, _ in sets:
        for k in range(n_test):
            jobs.append((first + k, overrides))
            names.append(name)
    with Pool(6) as pool:
        results = pool.map(render, jobs, chunksize=8)
    # mtime 0: the same fields give the same file.
    with open(os.path.join(out_dir, f"{kind}.fields.gz"), "wb") as raw:
        with gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=9, mtime=0) as f:
            for planar, _, _ in results:
                f.write(planar)
    with open(os.path.join(out_dir, f"{kind}.txt"), "w") as f:
        for name, (_, truth, recipe) in zip(names, results):
            f.write(f"{name.replace(' ', '_')} {recipe['seed']} {truth}\n")


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    write(out_dir, "numbers", held_out_sets.NUMBER_SETS, _number)
    write(out_dir, "dates", held_out_sets.DATE_SETS, _date)


if __name__ == "__main__":
    main()
