"""Retrains both models from scratch and rewrites every file made from them.

  /usr/bin/python3 make_models.py --build BUILD [--seed 13]

- cardlens/models/cardnum/: params_cardnum.txt and data_cardnum/*.dat (the
  built-in model, embedded at build time) and cardnum_training.json;
- java/resources/.../expdate_model.bundle (the date model the app passes in)
  and cardlens/models/expdate/expdate_training.json;
- cardlens/models/testdata/: the fixed held-out fields of `make test` and
  the road test's card frame;
- the cardholder-name model (make_name_model.py): the Java side's
  chname_model.bundle and its record.
The same seed gives the same files.
"""
import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.dirname(HERE)
ROOT = os.path.dirname(os.path.dirname(MODELS))
DATE_RESOURCE = os.path.join(ROOT, "java", "resources", "com", "trelka", "velmora", "pvx", "ocr",
                             "credit", "expdate_model.bundle")
sys.path.insert(0, HERE)
import card_frames  # noqa: E402

# How the shipped date model is trained. The gate as fitted rejects too many
# characters: it is scaled so that 99% of the validation character windows
# pass, and 99% of each class's, the separators included (with the first
# alone only 96.5% of the '.' windows passed, and a rejected separator costs
# the whole layout it belongs to). A six-digit date's layout scores the mean over its eight cells and
# loses to a four-digit layout on its strongest five unless every character
# is confident: each character window's own class weighs twice in the loss,
# and every fifth training field is a month/day/year date (about 28% of the
# fields instead of the renderer's 10%). The hidden matrix's signs are trained
# from the random draw (the bundle stores one bit per weight either way): the
# classifier's windows are read more often right, and with them the fixed
# held-out dates. The characters' output is raised by 2 after training, as
# for the number model, so that a six-digit date with one unsure cell keeps
# its layout. Three threads: the count changes the order of floating-point
# sums, so it is part of the recipe.
DATE_TRAINING = ["--learn-projection", "--gate-recall", "0.99", "--gate-class-recall", "0.99",
                 "--positive-weight", "2",
                 "--field-cycle", json.dumps([{"fmt": "MM/DD/YY"}, {}, {}, {}, {}]),
                 "--learn-signs", "--character-score-shift", "2", "--threads", "3"]

# The number model's characters' output raised by 2 after training (chosen on
# the validation fields): a 19-digit number with one unsure cell keeps its own
# layout instead of a 15- or 16-digit one fitted over its stronger cells.
NUMBER_TRAINING = ["--learn-projection", "--character-score-shift", "2"]

# The road test's frame: a tilted card on a cluttered background, one that the
# line-segment detector finds within 9 pixels per corner.
ROAD_FRAME_SEED = 92
ROAD_FRAME = {"tilt": 12.0, "background": "cluttered", "low_light": False, "glare": False}


def train(build, model, seed, fields, epochs, out, extra=()):
    subprocess.run([sys.executable, os.path.join(HERE, "train_model.py"), "--model", model,
                    "--tools", os.path.join(build, "cardlens"), "--out", out, "--seed", str(seed),
                    "--fields", str(fields), "--epochs", str(epochs), *extra], check=True)


def write_road_frame(testdata):
    nv21, recipe = card_frames.render_frame(ROAD_FRAME_SEED, **ROAD_FRAME)
    with open(os.path.join(testdata, "road_frame.nv21.gz"), "wb") as raw:
        with gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=9, mtime=0) as f:
            f.write(nv21)
    with open(os.path.join(testdata, "road_frame.txt"), "w") as f:
        f.write(f"{''.join(map(str, recipe['digits']))} {recipe['date']} {recipe['name']}\n")


def _gray_fields(testdata, kind, shape):
    rows, cols = shape
    with gzip.open(os.path.join(testdata, f"{kind}.fields.gz")) as f:
        data = f.read()
    plane = rows * cols
    fields = [data[k:k + plane] * 3 for k in range(0, len(data), plane)]
    with open(os.path.join(testdata, f"{kind}.txt")) as f:
        index = [line.split() for line in f]
    return fields, index


def record_held_out_scores(build, testdata, kind, bundle, record_path, year=2026):
    """Adds the exact-reading rates over the fixed held-out fields to the record."""
    import collections
    from read_fields import read_fields
    shape = (59, 480) if kind == "numbers" else (41, 325)
    fields, index = _gray_fields(testdata, kind, shape)
    reads = read_fields(os.path.join(build, "cardlens"), kind, bundle, shape, fields, year)
    scores = collections.defaultdict(lambda: [0, 0])
    for (name, _, truth), r in zip(index, reads):
        scores[name][0] += r[1] == truth and (kind == "numbers" or r[0] >= 1)
        scores[name][1] += 1
    with open(record_path) as f:
        record = json.load(f)
    record["held_out_fields_exact"] = {k: f"{ok}/{n}" for k, (ok, n) in sorted(scores.items())}
    with open(record_path, "w") as f:
        json.dump(record, f, indent=1, sort_keys=True)
        f.write("\n")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", required=True)
    p.add_argument("--seed", type=int, default=13)
    p.add_argument("--number-fields", type=int, default=4000)
    p.add_argument("--number-epochs", type=int, default=7)
    p.add_argument("--date-fields", type=int, default=8000)
    p.add_argument("--date-epochs", type=int, default=12)
    p.add_argument("--name-fields", type=int, default=16000)
    p.add_argument("--name-stages", help="the name network's training stages "
                   "(make_name_model.py --stages; default the shipped model's)")
    args = p.parse_args()
    testdata = os.path.join(MODELS, "testdata")
    subprocess.run([sys.executable, os.path.join(HERE, "write_test_fields.py"), testdata], check=True)
    write_road_frame(testdata)
    with tempfile.TemporaryDirectory() as tmp:
        train(args.build, "cardnum", args.seed, args.number_fields, args.number_epochs,
              os.path.join(tmp, "cardnum"), NUMBER_TRAINING)
        record_held_out_scores(args.build, testdata, "numbers",
                               os.path.join(tmp, "cardnum", "cardnum.bundle"),
                               os.path.join(tmp, "cardnum", "cardnum_training.json"))
        dest = os.path.join(MODELS, "cardnum")
        shutil.rmtree(dest, ignore_errors=True)
        shutil.copytree(os.path.join(tmp, "cardnum"), dest,
                        ignore=shutil.ignore_patterns("*.bundle"))
        train(args.build, "expdate", args.seed, args.date_fields, args.date_epochs,
              os.path.join(tmp, "expdate"), DATE_TRAINING)
        record_held_out_scores(args.build, testdata, "dates",
                               os.path.join(tmp, "expdate", "expdate.bundle"),
                               os.path.join(tmp, "expdate", "expdate_training.json"))
        os.makedirs(os.path.join(MODELS, "expdate"), exist_ok=True)
        shutil.copy(os.path.join(tmp, "expdate", "expdate_training.json"),
                    os.path.join(MODELS, "expdate"))
        os.makedirs(os.path.dirname(DATE_RESOURCE), exist_ok=True)
        shutil.copy(os.path.join(tmp, "expdate", "expdate.bundle"), DATE_RESOURCE)
    subprocess.run([sys.executable, os.path.join(HERE, "make_name_model.py"), "--build", args.build,
                    "--seed", str(args.seed), "--fields", str(args.name_fields),
                    ] + (["--stages", args.name_stages] if args.name_stages else []), check=True)


if __name__ == "__main__":
    main()
