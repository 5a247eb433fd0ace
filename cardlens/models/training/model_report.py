"""Writes the report of held-out results of the trained models.

  /usr/bin/python3 model_report.py --build BUILD --out cardlens/models/REPORT.md

Number and date fields come from the held-out seeds of held_out_sets.py
(never rendered for training) and are read by the library's recognizers
(cardlens_read_fields); whole frames go through the app's road on a real JVM
(detection, rectification, number with the built-in model, date with the
shipped date model; CardRoad in the JVM tests).
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import card_frames  # noqa: E402
import card_layouts  # noqa: E402
import field_renderer as fr  # noqa: E402
import held_out_sets  # noqa: E402
from read_fields import read_fields  # noqa: E402

YEAR = 2026
THRESHOLDS = (0.0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5)
FRAMES = 240


def _number_job(job):
    seed, overrides = job
    field, digits, _, recipe = fr.render_number_field(seed, **overrides)
    return fr.to_planar(field), "".join(map(str, digits)), recipe


def _date_job(job):
    seed, overrides = job
    field, text, _, recipe = fr.render_date_field(seed, **overrides)
    return fr.to_planar(field), text, recipe


def _frame_job(job):
    seed, overrides = job
    nv21, recipe = card_frames.render_frame(seed, **overrides)
    return nv21, recipe


def _report_jobs(sets):
    """(seed, overrides) of every report field of the sets, and its set's name."""
    jobs, names = [], []
    for name, first, overrides, _, n_report in sets:
        for k in range(n_report):
            jobs.append((first + k, overrides))
            names.append(name)
    return jobs, names


def _rate(ok, n):
    return f"{ok}/{n} ({100.0 * ok / n:.1f}%)" if n else "-"


def _table(title, rows):
    out = [f"| {title} | exact |", "|---|---|"]
    out += [f"| {name} | {_rate(ok, n)} |" for name, (ok, n) in rows]
    return "\n".join(out) + "\n"


def number_section(tools, pool):
    jobs, names = _report_jobs(held_out_sets.NUMBER_SETS)
    results = pool.map(_number_job, jobs, chunksize=8)
    reads = read_fields(tools, "numbers", "-", fr.NUMBER_FIELD, [r[0] for r in results])
    by = collections.defaultdict(lambda: [0, 0])
    wrong, errors = [], collections.Counter()
    for name, (_, truth, recipe), (code, digits, min_conf, _) in zip(names, results, reads):
        ok = digits == truth
        keys = [("set", name), ("digits", f"{recipe['count']} digits"),
                ("font", fr.font_name(recipe["font"]))]
        if name != "held-out font":
            keys.append(("style", recipe["style"]))
            keys.append(("background", recipe["background"]))
        for key in keys:
            by[key][0] += ok
            by[key][1] += 1
        if not ok:
            wrong.append((name, recipe, truth, digits, min_conf))
            if code != 1:
                errors["no reading"] += 1
            elif len(digits) != len(truth):
                errors["wrong digit count (layout)"] += 1
            else:
                diff = sum(a != b for a, b in zip(digits, truth))
                errors[f"{diff} digit(s) wrong"] += 1
    lines = ["## Number fields (built-in model)\n",
             f"{len(results)} held-out fields (seeds from 3 000 000), colour, read by "
             "`RecognizeCard` with the built-in layouts and the Luhn repair.\n"]
    for group, title in (("set", "set"), ("digits", "digit count"), ("style", "style (training fonts)"),
                         ("background", "background (training fonts)"), ("font", "font")):
        rows = sorted((k[1], v) for k, v in by.items() if k[0] == group)
        lines.append(_table(title, rows))
    lines.append("Threshold on the minimum digit confidence (a reading below it counts as none):\n")
    lines.append("| threshold | readings kept | wrong numbers kept (all pass Luhn) |\n|---|---|---|")
    n = len(results)
    for t in THRESHOLDS:
        kept = sum(1 for r in reads if r[0] == 1 and r[2] >= t)
        bad = sum(1 for w in wrong if w[3] != "-" and w[4] >= t and
                  card_layouts.luhn_valid([int(c) for c in w[3]]))
        lines.append(f"| {t:.2f} | {_rate(kept, n)} | {_rate(bad, n)} |")
    lines.append("\nKinds of error: " + ", ".join(f"{k}: {v}" for k, v in sorted(errors.items())) + "\n")
    lines.append("Misread fields (set, seed, font, style, background, truth, read, min confidence):\n")
    for name, recipe, truth, digits, mc in wrong[:40]:
        lines.append(f"- {name}, {recipe['seed']}, {fr.font_name(recipe['font'])}, {recipe['style']}, "
                     f"{recipe['background']}: {truth} -> {digits} ({mc:.3f})")
    return "\n".join(lines) + "\n"


def date_section(tools, bundle, pool):
    jobs, names = _report_jobs(held_out_sets.DATE_SETS)
    results = pool.map(_date_job, jobs, chunksize=8)
    reads = read_fields(tools, "dates", bundle, fr.DATE_FIELD, [r[0] for r in results], YEAR)
    by = collections.defaultdict(lambda: [0, 0])
    wrong = []
    for name, (_, truth, recipe), (status, text, conf, _) in zip(names, results, reads):
        ok = status >= 1 and text == truth
        for key in (("set", name), ("format", recipe["format"]), ("style", recipe["style"])):
            by[key][0] += ok
            by[key][1] += 1
        if not ok:
            wrong.append((name, recipe, truth, text, status))
    lines = ["## Date fields (shipped expiration-date model)\n",
             f"{len(results)} held-out fields (seeds from 4 000 000), current year {YEAR}.\n"]
    for group in ("set", "format", "style"):
        lines.append(_table(group, sorted((k[1], v) for k, v in by.items() if k[0] == group)))
    lines.append("Misread dates (set, seed, font, truth, read, status):\n")
    for name, recipe, truth, text, status in wrong[:30]:
        lines.append(f"- {name}, {recipe['seed']}, {fr.font_name(recipe['font'])}: {truth} -> {text} ({status})")
    return "\n".join(lines) + "\n"


def road_section(build, pool):
    jobs = []
    for k in range(FRAMES):
        overrides = {}
        if k % 4 == 1:
            overrides["low_light"] = True
        if k % 4 == 2:
            overrides["glare"] = True
        jobs.append((5_000_000 + k, overrides))
    results = pool.map(_frame_job, jobs, chunksize=4)
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "frames.txt"), "w") as f:
            for k, (nv21, recipe) in enumerate(results):
                with open(os.path.join(tmp, f"f{k}.nv21"), "wb") as g:
                    g.write(nv21)
                f.write(f"f{k} {card_frames.FRAME[1]} {card_frames.FRAME[0]}\n")
        classpath = ":".join([os.path.join(build, "java", "classes"), "/usr/share/java/junit4.jar"])
        out = subprocess.run(["java", f"-Djava.library.path={os.path.join(build, 'lib')}", "-cp",
                              classpath, "com.trelka.velmora.pvx.ocr.CardRoad", tmp, str(YEAR)],
                             check=True, capture_output=True, text=True,
                             env=dict(os.environ, LD_LIBRARY_PATH=os.path.join(build, "lib"))).stdout
    reads = [line.split() for line in out.splitlines()]
    by = collections.defaultdict(lambda: [0, 0, 0])
    for (nv21, recipe), r in zip(results, reads):
        number_ok = r[1] == "".join(map(str, recipe["digits"]))
        date_ok = r[2] == recipe["date"]
        tilt = (recipe["tilt_x"] ** 2 + recipe["tilt_y"] ** 2) ** 0.5
        keys = ["all", f"background {recipe['frame_background']}",
                "tilt 0-7" if tilt < 7 else ("tilt 7-14" if tilt < 14 else "tilt 14-20"),
                f"style {recipe['style']}"]
        if recipe["low_light"]:
            keys.append("low light")
        if recipe["glare"]:
            keys.append("glare")
        for key in keys:
            by[key][0] += number_ok
            by[key][1] += date_ok
            by[key][2] += 1
    lines = ["## Whole road on synthetic frames\n",
             f"{FRAMES} NV21 frames of 1280 x 720 (seeds from 5 000 000): a card tilted by up to "
             "20 degrees, plain or cluttered background, a quarter in low light and a quarter with "
             "glare; `nativeDetectCard` (told the frames' camera field of view, 60.4 degrees, as an "
             "app tells it its own) -> `nativeRectify` -> `nativeGetCreditCardNumbers` and "
             "`nativeGetExpirationDate` from Java.\n",
             "| frames | number exact | date exact |", "|---|---|---|"]
    for key in sorted(by):
        ok_n, ok_d, n = by[key]
        lines.append(f"| {key} | {_rate(ok_n, n)} | {_rate(ok_d, n)} |")
    return "\n".join(lines) + "\n"


# Section headings of the report, by the names --sections takes.
SECTION_HEADINGS = {"numbers": "## Number fields", "dates": "## Date fields",
                    "road": "## Whole road", "names": "## Cardholder names"}


def _split_sections(text):
    """The report's text cut before each section heading: the preamble first."""
    parts, current = [], []
    for line in text.splitlines(keepends=True):
        if line.startswith("## ") and current:
            parts.append("".join(current))
            current = []
        current.append(line)
    parts.append("".join(current))
    return parts


def rewrite_sections(path, fresh):
    """Replaces the sections named in `fresh` (name -> text) in the report at
    `path`, keeping the others as they are."""
    with open(path) as f:
        parts = _split_sections(f.read())
    for name, text in fresh.items():
        heading = SECTION_HEADINGS[name]
        found = [k for k, part in enumerate(parts) if part.startswith(heading)]
        if len(found) != 1:
            raise SystemExit(f"{path}: no single section starting with {heading!r}")
        # Sections are joined by one blank line, as the full report writes them.
        parts[found[0]] = text + ("\n" if found[0] + 1 < len(parts) else "")
    with open(path, "w") as f:
        f.write("".join(parts))


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", required=True)
    p.add_argument("--date-bundle", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--name-bundle", help="the cardholder-name model: adds its section")
    p.add_argument("--sections", help="comma-separated sections to rewrite in the existing "
                   f"report ({', '.join(SECTION_HEADINGS)}), the others kept (default: all)")
    args = p.parse_args()
    tools = os.path.join(args.build, "cardlens")
    wanted = args.sections.split(",") if args.sections else list(SECTION_HEADINGS)
    unknown = set(wanted) - set(SECTION_HEADINGS)
    if unknown:
        raise SystemExit(f"unknown sections: {', '.join(sorted(unknown))}")
    if "names" in wanted and not args.name_bundle:
        if args.sections:
            raise SystemExit("the names section needs --name-bundle")
        wanted.remove("names")
    makers = {
        "numbers": lambda pool: number_section(tools, pool),
        "dates": lambda pool: date_section(tools, args.date_bundle, pool),
        "road": lambda pool: road_section(args.build, pool),
        "names": lambda pool: __import__("name_report").name_section(tools, args.name_bundle, pool),
    }
    with Pool(4) as pool:
        fresh = {name: makers[name](pool) for name in SECTION_HEADINGS if name in wanted}
    if args.sections:
        rewrite_sections(args.out, fresh)
        return
    parts = ["# Held-out results of the trained models\n",
             "Written by `make model-report` (cardlens/models/training/model_report.py); "
             "every sample is named by its seed and none was rendered for training.\n"]
    with open(args.out, "w") as f:
        f.write("\n".join(parts + list(fresh.values())))


if __name__ == "__main__":
    main()
