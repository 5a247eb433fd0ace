"""Retrains the cardholder-name model from scratch and rewrites every file
made from it.

  /usr/bin/python3 make_name_model.py --build BUILD [--seed 13]

- java/resources/.../chname_model.bundle: the name model the app passes in
  ("params_chname.txt", the language-model trie, the network's 14 arrays);
- cardlens/models/chname/chname_training.json: how it was made;
- cardlens/models/testdata/names.*: the fixed held-out fields of `make test`.
The same seed gives the same files (on the same thread count).
"""
import argparse
import gzip
import json
import os
import platform
import subprocess
import sys
import tempfile

import numpy as np
import PIL
import scipy
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.dirname(HERE)
ROOT = os.path.dirname(os.path.dirname(MODELS))
NAME_RESOURCE = os.path.join(ROOT, "java", "resources", "com", "trelka", "velmora", "pvx", "ocr",
                             "credit", "chname_model.bundle")
sys.path.insert(0, HERE)
import field_renderer  # noqa: E402
import name_fields  # noqa: E402
import name_language_model  # noqa: E402
import name_model_bundle  # noqa: E402
import name_network  # noqa: E402
import name_validation  # noqa: E402
import train_name_model  # noqa: E402

CHECK_SEEDS = range(1_000_000, 1_000_004)
VALIDATION_PROCESSES = 4
LM_WEIGHTS = (0.0, 0.25, 0.5, 1.0)
# The shipped network's stages: half of a 2 000-step schedule, then four
# more schedules, each kept at its best validation check, 5 500 steps of an
# 8 000-step schedule with widened labels, weighted letters and far blanks,
# 600 validation fields and averaged weights, and the rest of that schedule
# from its best check (step 5 000, rate 0.00046) with the fields that hold
# W, X, V or B drawn twice as often, then a 2 500-step schedule run to its
# end (its length chosen on whole validation names) with W, M, V and L given
# their own loss weights and the fields that hold W drawn three times as often.
DEFAULT_STAGES = ("2000:0.004:1000:5,300:0.002::5,2500:0.002:1750:8,4000:0.0015::6,3000:0.001::6,"
                  "8000:0.0015:5500:5:val=600:cw=1.5:rare=3:far=3:wide=1:avg=0.998,"
                  "3000:0.00046::4:val=600:cw=1.5:rare=3:far=3:wide=1:avg=0.998:draw=WXVB:dw=2,"
                  "2500:0.0005::4:val=600:cw=1.5:rare=3:far=3:wide=1:avg=0.998:draw=W:dw=3:"
                  "lw=W3M2V2L2:choose=last")
STAGE_CHECK_EVERY = (200, 200, 250, 250, 250, 500, 250, 250)
# Output levels added to the trained network's last-layer bias, per class,
# when the bundle is written: the network read O too rarely at the centres
# of its validation characters (547 for 563, most of the rest as C), and two
# levels more for O read 6 more validation names without the expected name
# and 2 more with it (chosen on validation names with the network fixed,
# for this seed's network).
OUTPUT_OFFSETS = {"O": 2}


# Options a stage may add after its thread count, as KEY=VALUE, with the
# trainer's option each one sets.
STAGE_OPTIONS = {"val": "--validation-fields", "cw": "--confusable-weight",
                 "rare": "--rare-weight", "far": "--far-blank-weight", "avg": "--average-decay",
                 "wide": "--label-columns", "draw": "--draw-letters", "dw": "--draw-weight",
                 "centre": "--centre-weight", "print": "--other-print-fields",
                 "lw": "--letter-weights", "choose": "--choose", "pseudo": "--pseudo-share",
                 "pval": "--pseudo-validation-fields"}


def parse_stages(text):
    """[(schedule steps, learning rate, steps to run, threads, {trainer option: value})] from
    SCHEDULE:LR[:STOP[:THREADS[:KEY=VALUE...]]]."""
    stages = []
    for part in text.split(","):
        fields = part.split(":") + ["", ""]
        schedule, lr = int(fields[0]), float(fields[1])
        stop = int(fields[2]) if fields[2] else schedule
        threads = int(fields[3]) if fields[3] else train_name_model.THREADS
        options = {}
        for option in filter(None, fields[4:]):
            key, _, value = option.partition("=")
            if key not in STAGE_OPTIONS or not value:
                raise SystemExit(f"bad training stage option {option!r} in {part!r}")
            options[STAGE_OPTIONS[key]] = value
        if not 0 < stop <= schedule or lr <= 0 or threads < 1:
            raise SystemExit(f"bad training stage {part!r}")
        stages.append((schedule, lr, stop, threads, options))
    return stages


def stage_records(stages, keys):
    """The earlier stages' training records in order, without what an export added to them
    (a stage exported before may nest its own first stage as "first_stage")."""
    out = []
    for stage in stages:
        if "first_stage" in stage:
            out += stage_records([stage["first_stage"]], keys)
        out.append({k: v for k, v in stage.items() if k in keys})
    return out


def train_stages(args, stages, tmp):
    """Runs the stages in order, each from the one before; returns the last one's directory
    (its record holds the earlier stages' records)."""
    previous = None
    for k, (schedule, lr, stop, threads, options) in enumerate(stages):
        out = os.path.join(tmp, f"stage{k + 1}")
        check = STAGE_CHECK_EVERY[min(k, len(STAGE_CHECK_EVERY) - 1)]
        cmd = [sys.executable, os.path.join(HERE, "train_name_model.py"), "--seed", str(args.seed),
               "--fields", str(args.fields), "--out", out, "--steps", str(schedule),
               "--lr", str(lr), "--stop-after", str(stop), "--threads", str(threads),
               "--check-every", str(check), "--cache", os.path.join(tmp, "training_fields.npz")]
        for option, value in options.items():
            cmd += [option, value]
        if previous:
            cmd += ["--init", os.path.join(previous, "network.pt")]
        subprocess.run(cmd, check=True)
        previous = out
    return previous


def held_out_fields(first, overrides, count):
    out = []
    for seed in range(first, first + count):
        field, name, _, recipe = name_fields.render_name_field(seed, **overrides)
        out.append((seed, field, name, recipe))
    return out


def write_test_fields(testdata):
    """The fixed held-out name fields of `make test`: colour, planar."""
    planes, index = [], []
    for set_name, first, overrides, in_test, _ in name_fields.NAME_SETS:
        for seed, field, name, recipe in held_out_fields(first, overrides, in_test):
            planes.append(field_renderer.to_planar(field))
            index.append(f"{set_name}\t{seed}\t{recipe['style']}\t{name}\n")
    with open(os.path.join(testdata, "names.fields.gz"), "wb") as raw:
        with gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=9, mtime=0) as f:
            f.write(b"".join(planes))
    with open(os.path.join(testdata, "names.txt"), "w") as f:
        f.write("".join(index))
    return planes, [line.rstrip("\n").split("\t")[3] for line in index]


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", required=True)
    p.add_argument("--seed", type=int, default=13)
    p.add_argument("--fields", type=int, default=16000)
    p.add_argument("--stages", default=DEFAULT_STAGES,
                   help="training stages, comma-separated SCHEDULE:LR[:STOP[:THREADS[:KEY=VALUE"
                        "...]]]: each stage runs STOP (default SCHEDULE) steps of a cosine "
                        "schedule of SCHEDULE steps from LR down, each from the stage before "
                        "it; KEY is val (validation fields), cw (loss weight of the "
                        "confusable letters), rare (limit of the rare letters' loss weight), "
                        "far (loss weight of the blanks away from the name), wide (columns "
                        "by which the character labels widen), avg (decay of the "
                        "averaged weights), draw (letters whose fields are drawn more often), "
                        "dw (how much more often), centre (loss weight of each character's "
                        "own cells), print (training fields added with the card's other "
                        "print beside the name), lw (characters with their own loss weight, each "
                        "followed by it: W3M2), choose (last: keep the last check, the "
                        "stopping point STOP having been chosen on validation names), pseudo "
                        "(share of the training fields whose names are pseudo-words) or pval "
                        "(pseudo-word validation fields the checks also read)")
    p.add_argument("--trained", help="a training directory to export instead of training")
    args = p.parse_args()
    tools = os.path.join(args.build, "cardlens")
    with tempfile.TemporaryDirectory() as tmp:
        train_dir = args.trained
        if train_dir is None:
            train_dir = train_stages(args, parse_stages(args.stages), tmp)
        with open(os.path.join(train_dir, "training.json")) as f:
            record = json.load(f)
        record["earlier_stages"] = stage_records(record.get("earlier_stages", []),
                                                 set(record) - {"earlier_stages"})
        net = name_network.load_network(os.path.join(train_dir, "network.pt"))
        biases, weights = net.arrays()
        biases = name_network.offset_output_bias(biases, OUTPUT_OFFSETS)
        lm_names = name_language_model.training_names(args.seed)
        trie, nodes = name_language_model.write_trie(tools, lm_names)
        bundle_path = os.path.join(tmp, "chname_model.bundle")

        # The language model's weight, chosen on validation fields of the
        # development words read with a language model that never saw them
        # (600 of them: on 160, weights 0.25 and 0.5 tied). The pseudo-word
        # validation fields are read beside them for the record.
        first = train_name_model.VALIDATION_SEED
        validation = name_validation.exact_names(
            tools, os.path.join(train_dir, "network.pt"),
            name_validation.render_sets(VALIDATION_PROCESSES),
            name_validation.tuning_trie(tools, args.seed), LM_WEIGHTS, OUTPUT_OFFSETS)
        rates = {}
        for w in LM_WEIGHTS:
            rates[w] = validation[("validation", w)][0] / name_validation.FIELDS
            print(f"language model weight {w}: {rates[w]:.3f} exact on validation", flush=True)
        best = max(LM_WEIGHTS, key=lambda w: (rates[w], -w))
        decoding = {"decoding_weight_lm_cost": best}
        name_model_bundle.write_bundle(bundle_path, biases, weights, trie, decoding)

        checked, differing, largest = name_model_bundle.check_against_library(
            tools, bundle_path, biases, weights, CHECK_SEEDS)
        print(f"library network vs integer forward pass: {differing} differing bytes "
              f"(largest {largest}) over {checked} fields", flush=True)
        if differing:
            raise SystemExit("the library's network disagrees with the trainer's forward pass")

        testdata = os.path.join(MODELS, "testdata")
        planes, test_truths = write_test_fields(testdata)
        # Held-out words only: no held-out name can be one the models saw.
        assert not set(test_truths) & set(lm_names)
        plain = name_model_bundle.read_names(tools, bundle_path, planes)
        guided = name_model_bundle.read_names(tools, bundle_path, planes, test_truths)
        record.update({
            "model": "chname",
            "fonts": list(field_renderer.TRAINING_FONTS),
            "held_out_font": field_renderer.HELD_OUT_FONT,
            "language_model": {"depth": name_language_model.DEPTH, "names": len(lm_names),
                               "nodes": nodes, "source": "name_vocabulary.py training words"},
            "language_model_weight_choice": {
                "fields": f"validation seeds {first} .. {first + name_validation.FIELDS - 1}, "
                          "names of the development words, language model without them",
                "exact": {str(k): round(v, 4) for k, v in rates.items()}},
            "validation_names_exact": {
                f"{set_name}, seeds {first_seed} .. {first_seed + name_validation.FIELDS - 1}": {
                    str(w): f"{validation[(set_name, w)][0]}/{name_validation.FIELDS} without, "
                            f"{validation[(set_name, w)][1]}/{name_validation.FIELDS} with the "
                            "expected name" for w in LM_WEIGHTS}
                for set_name, first_seed, _ in name_validation.SETS},
            "decoding_weight_lm_cost": best,
            "output_bias_offsets": {
                "levels": OUTPUT_OFFSETS,
                "chosen_on": "whole validation names (seeds "
                             f"{first} .. {first + name_validation.FIELDS - 1}), the network fixed"},
            "library_check": {"fields": checked, "differing_output_bytes": differing},
            "held_out_fields_exact": {
                "without expected name": f"{sum(r[0] == 1 and r[3] == t for r, t in zip(plain, test_truths))}/{len(planes)}",
                "with expected name": f"{sum(r[0] == 1 and r[3] == t for r, t in zip(guided, test_truths))}/{len(planes)}",
            },
            "entry_sizes": {n: len(b) for n, b in name_model_bundle.entries(biases, weights, trie, decoding)},
            "tools": {"python": platform.python_version(), "numpy": np.__version__,
                      "scipy": scipy.__version__, "pillow": PIL.__version__,
                      "torch": torch.__version__},
        })
        os.makedirs(os.path.join(MODELS, "chname"), exist_ok=True)
        with open(os.path.join(MODELS, "chname", "chname_training.json"), "w") as f:
            json.dump(record, f, indent=1, sort_keys=True)
            f.write("\n")
        os.makedirs(os.path.dirname(NAME_RESOURCE), exist_ok=True)
        with open(bundle_path, "rb") as src, open(NAME_RESOURCE, "wb") as dst:
            dst.write(src.read())


if __name__ == "__main__":
    main()
