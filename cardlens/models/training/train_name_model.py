"""Trains the cardholder-name network on rendered name fields.

  /usr/bin/python3 train_name_model.py --out DIR [--seed 13] [--fields N] [--steps S]
      [--init PREVIOUS/network.pt] [--check-every K] [--threads T]
      [--validation-fields V] [--confusable-weight C] [--average-decay D]
      [--draw-letters L --draw-weight F] [--centre-weight W] [--other-print-fields P]
      [--letter-weights W3M2] [--pseudo-share S --pseudo-validation-fields PV]

Training fields are seeds 0 .. N-1 of name_fields (names of the training
words only; drawn uniformly into batches, or those holding any of L F times
as often; with P, seeds N .. N+P-1 rendered with the card's other print
beside every name join them, outside the cache; with S, a share S of each
batch is drawn from fields of pseudo-word names, seeds 2 000 000 on, as many
as make that share of all training fields), validation fields seeds
1 000 000 .. 1 000 000 + V - 1 and, with PV, pseudo-word validation fields
seeds 3 000 000 .. 3 000 000 + PV - 1 (no other set renders seeds in
2 000 000 .. 4 999 999). Batches are
crops of 140 columns (60 grid columns) at even offsets, so that the pooling
grid stays that of the whole field; the channel order is shuffled per crop,
as apps may hand the planes over in either order. Writes DIR/network.pt
(the weights at the check with the best validation character cells,
checked every K steps on all validation fields, or with --choose last those
of the last check; with --average-decay the
checks read, and the file holds, an exponential moving average of the
weights over the steps) and DIR/training.json (how
they were made, rewritten at every check so that a run stopped early still
says what its weights are; a run started from PREVIOUS carries PREVIOUS's
record as its earlier stages). The bundle is written by make_name_model.py.
Everything is seeded: the same seed, sizes and thread count give the same
weights.
"""
import argparse
import json
import math
import os
import re
import sys
import time
from multiprocessing import Pool

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import name_fields  # noqa: E402
import name_labels  # noqa: E402
import name_network  # noqa: E402
import name_vocabulary  # noqa: E402

THREADS = 8
CROP = 140  # input columns of a training crop
VALIDATION_SEED = 1_000_000
VALIDATION_FIELDS = 200
# Pseudo-word names (name_vocabulary.PSEUDO_POOL): training fields from
# PSEUDO_TRAINING_SEED, validation fields from PSEUDO_VALIDATION_SEED; at
# most PSEUDO_SEED_SPAN of each, so that neither range reaches the other nor
# the held-out sets from 5 000 000.
PSEUDO_TRAINING_SEED = 2_000_000
PSEUDO_VALIDATION_SEED = 3_000_000
PSEUDO_SEED_SPAN = 1_000_000
BIAS_LR_SCALE = 100.0
# Characters the network mixes up (W read as N, V, H or M; X as K; O as C or
# G; E as B or S; T as I; '.' as the blank): their centre cells can weigh
# more in the loss.
CONFUSABLE = "WNVHMXKOCGEBSTI."


def _render(job):
    seed, overrides = job
    field, name, centres, recipe = name_fields.render_name_field(seed, **overrides)
    labels, weights = name_labels.label_grid(name, centres)
    xs = [c[0] for c in centres]
    return field, labels, weights, (min(xs), max(xs)), recipe["style"]


def render_set(seeds, processes, **overrides):
    with Pool(processes) as pool:
        out = pool.map(_render, [(s, overrides) for s in seeds], chunksize=64)
    fields = np.stack([o[0] for o in out])
    labels = np.stack([o[1] for o in out])
    weights = np.stack([o[2] for o in out])
    spans = np.array([o[3] for o in out], np.float32)
    return fields, labels, weights, spans


def cached_set(path, seeds, processes, **overrides):
    """render_set, read from the npz at `path` if there is one, else written
    there (no path: rendered only)."""
    if path and os.path.exists(path):
        data = np.load(path)
        return data["fields"], data["labels"], data["weights"], data["spans"]
    out = render_set(seeds, processes, **overrides)
    if path:
        np.savez(path, fields=out[0], labels=out[1], weights=out[2], spans=out[3])
    return out


def pseudo_field_count(real_fields, share):
    """Pseudo-word training fields that make `share` of all training fields."""
    return int(round(real_fields * share / (1.0 - share)))


def mixed_draw(real_draw, real_fields, pseudo_draw, pseudo_fields, share):
    """Chance per training field (the word-name fields, then the pseudo-word
    ones) of being drawn into a batch: `share` of the draws fall on the
    pseudo-word fields, each part drawn within itself as its own draw
    probabilities say (None: uniformly)."""
    real = real_draw if real_draw is not None else np.full(real_fields, 1.0 / real_fields)
    pseudo = pseudo_draw if pseudo_draw is not None else np.full(pseudo_fields,
                                                                 1.0 / pseudo_fields)
    out = np.concatenate([real * (1.0 - share), pseudo * share])
    return out / out.sum()


def crop_batch(rng, fields, labels, weights, spans, idx):
    grid_w = name_network.output_columns(CROP)
    xs, ys, ws = [], [], []
    for i in idx:
        lo, hi = spans[i]
        if rng.random() < 0.1:
            c = int(rng.integers(0, (name_fields.NAME_FIELD[1] - CROP) // 2 + 1)) * 2
        else:
            first = max(0.0, lo - CROP + 40)
            last = min(float(name_fields.NAME_FIELD[1] - CROP), hi - 40)
            c = int(rng.uniform(first, max(first, last)) // 2) * 2
            c = min(max(c, 0), name_fields.NAME_FIELD[1] - CROP)
        img = fields[i][:, c:c + CROP, rng.permutation(3)]
        xs.append(img.transpose(2, 0, 1))
        ys.append(labels[i][:, c // 2:c // 2 + grid_w])
        ws.append(weights[i][:, c // 2:c // 2 + grid_w])
    return (torch.from_numpy(np.stack(xs).astype(np.float32)),
            torch.from_numpy(np.stack(ys).astype(np.int64)),
            torch.from_numpy(np.stack(ws)))


def parse_letter_weights(text):
    """{character: loss weight factor} from "W3M2V1.5" (each character followed by
    its factor, above 0); {} from ""."""
    pairs = re.findall(r"(\D)(\d+(?:\.\d+)?)", text)
    if "".join(c + f for c, f in pairs) != text:
        raise ValueError(f"bad letter weights {text!r}")
    out = {c: float(f) for c, f in pairs}
    if not set(out) <= set(name_network.ALPHABET[:name_network.SPACE]) or min(
            out.values(), default=1.0) <= 0:
        raise ValueError(f"bad letter weights {text!r}")
    return out


def class_weights(labels, confusable_weight, rare_limit, letter_weights=None):
    """Loss weight factor per class (29): `confusable_weight` for the letters of
    CONFUSABLE; for a character class rarer than the median character class,
    sqrt(median count / its count) up to `rare_limit` (rare letters such as
    Q, X and Z are misread most); the larger of the two, 1 for the blank. A
    character of `letter_weights` ({character: factor}) gets its own factor
    instead, for the letters still misread most after those weights."""
    counts = np.bincount(labels[labels >= 0].astype(np.int64), minlength=name_network.CLASSES)
    chars = counts[:name_network.SPACE]
    median = float(np.median(chars[chars > 0])) if (chars > 0).any() else 1.0
    out = np.ones(name_network.CLASSES, np.float32)
    for c in range(name_network.SPACE):
        rare = math.sqrt(median / counts[c]) if counts[c] else 1.0
        out[c] = max(1.0, min(rare_limit, rare)) if rare_limit > 1.0 else 1.0
        if name_network.ALPHABET[c] in CONFUSABLE:
            out[c] = max(out[c], confusable_weight)
    for ch, factor in (letter_weights or {}).items():
        out[name_network.ALPHABET.index(ch)] = factor
    return torch.from_numpy(out)


def weigh_far_blanks(labels, weights, factor, rows=3, columns=4):
    """Multiplies in place the loss weights of the blank cells lying more than
    `rows` grid rows or `columns` grid columns outside the box of a field's
    character cells by `factor`: the card's other print and the edges, where
    a foreground peak moves the text line or ends the character search."""
    if factor == 1.0:
        return
    for labels_f, weights_f in zip(labels, weights):
        ys, xs = np.nonzero(character_cells(labels_f))
        far = np.ones(labels_f.shape, bool)
        if len(ys):
            far[max(0, ys.min() - rows):ys.max() + rows + 1,
                max(0, xs.min() - columns):xs.max() + columns + 1] = False
        weights_f[far & (labels_f == name_network.SPACE)] *= factor


def character_cells(labels):
    """Mask of the cells labelled with a character (not the blank, not ignored)."""
    return (labels >= 0) & (labels != name_network.SPACE)


def weigh_centres(weights, centres, factor):
    """Multiplies in place the loss weights of the cells in `centres` (a
    character's own cells before its label was widened) by `factor`: a letter
    whose centre reads as blank drops out of the name, the error that
    outweighs all others once the blanks beside and away from it weigh more."""
    if factor != 1.0:
        weights[centres] *= factor


def widen_labels(labels, weights, columns):
    """Extends, in place, each character's label `columns` grid columns to each
    side into the cells left out of the loss: the recognizer reads a character
    where the foreground peaks, which is often a column or two beside its
    centre, and cells that the loss never saw are misread there four to ten
    times as often."""
    if columns <= 0:
        return
    char_weight = float(weights[character_cells(labels)].max(initial=0))
    for _ in range(columns):
        chars = character_cells(labels)
        grown = labels.copy()
        for shift in (1, -1):
            src = np.roll(labels, shift, axis=-1)
            ok = np.roll(chars, shift, axis=-1)
            if shift == 1:
                ok[..., 0] = False
            else:
                ok[..., -1] = False
            take = ok & (grown == name_labels.IGNORE)
            grown[take] = src[take]
        weights[(grown != labels)] = char_weight
        labels[...] = grown


def draw_probabilities(labels, letters, weight):
    """Chance per training field of being drawn into a batch: a field whose name
    holds any of `letters` is drawn `weight` times as often as one without, so
    that the letters the network mixes up most come up more often with their
    neighbours (their class weights alone only weigh the fields that hold them).
    None (uniform draws) without letters or with weight 1."""
    if not letters or weight == 1.0:
        return None
    classes = [name_network.ALPHABET.index(c) for c in letters]
    holds = np.isin(labels, classes).reshape(len(labels), -1).any(axis=1)
    out = np.where(holds, weight, 1.0)
    return out / out.sum()


def weighted(y, w, factors):
    """The loss weights w times the factor of each cell's class (ignored cells keep 0)."""
    return w * factors[y.clamp(min=0)]


@torch.no_grad()
def update_average(average, net, decay):
    """average <- decay x average + (1 - decay) x net, weights and biases."""
    for a, p in zip(list(average.v) + list(average.u), list(net.v) + list(net.u)):
        a.mul_(decay).add_(p, alpha=1.0 - decay)


def loss_of(net, x, y, w):
    logits = net(x)
    ce = F.cross_entropy(logits, y.clamp(min=0), reduction="none")
    return (ce * w).sum() / w.sum(), logits


@torch.no_grad()
def cell_accuracy(net, fields, labels):
    """Share of character cells and of blank cells classified right on whole fields."""
    ok_c = n_c = ok_b = n_b = 0
    for k in range(0, len(fields), 16):
        x = torch.from_numpy(fields[k:k + 16].transpose(0, 3, 1, 2).astype(np.float32))
        pred = net(x).argmax(1).numpy()
        y = labels[k:k + 16]
        char = (y >= 0) & (y != name_network.SPACE)
        blank = y == name_network.SPACE
        ok_c += int((pred[char] == y[char]).sum())
        n_c += int(char.sum())
        ok_b += int((pred[blank] == y[blank]).sum())
        n_b += int(blank.sum())
    return ok_c / max(1, n_c), ok_b / max(1, n_b)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=13)
    p.add_argument("--fields", type=int, default=16000)
    p.add_argument("--steps", type=int, default=2200)
    p.add_argument("--batch", type=int, default=32)
    p.add_argument("--lr", type=float, default=4e-3)
    p.add_argument("--cache", help="npz of rendered training fields to reuse")
    p.add_argument("--init", help="network.pt to start from (no calibration)")
    p.add_argument("--stop-after", type=int,
                   help="end after this many steps of the --steps schedule")
    p.add_argument("--check-every", type=int, default=200,
                   help="steps between validation checks (the best check is kept)")
    p.add_argument("--threads", type=int, default=THREADS)
    p.add_argument("--validation-fields", type=int, default=VALIDATION_FIELDS,
                   help="validation fields checked (seeds from 1 000 000)")
    p.add_argument("--confusable-weight", type=float, default=1.0,
                   help="loss weight factor of the cells of the letters in CONFUSABLE")
    p.add_argument("--rare-weight", type=float, default=1.0,
                   help="upper limit of the loss weight factor of rare letters (1: none)")
    p.add_argument("--label-columns", type=int, default=0,
                   help="grid columns by which each character's label is widened to each "
                        "side (training and validation)")
    p.add_argument("--far-blank-weight", type=float, default=1.0,
                   help="loss weight factor of the blank cells away from the name (1: none)")
    p.add_argument("--draw-letters", default="",
                   help="letters whose fields are drawn --draw-weight times as often")
    p.add_argument("--draw-weight", type=float, default=1.0,
                   help="how much more often a field holding --draw-letters is drawn (1: uniform)")
    p.add_argument("--centre-weight", type=float, default=1.0,
                   help="loss weight factor of each character's own cells, those before its "
                        "label was widened (1: none)")
    p.add_argument("--other-print-fields", type=int, default=0,
                   help="training fields added (seeds from --fields on), each with the card's "
                        "other print beside the name (0: none)")
    p.add_argument("--letter-weights", default="",
                   help="characters whose cells get their own loss weight factor, each "
                        "followed by it, e.g. W3M2 (\"\": none)")
    p.add_argument("--pseudo-share", type=float, default=0.0,
                   help="share of the training fields (and of each batch's draws) whose names "
                        "are pseudo-words, rendered from seed 2 000 000 on (0: none)")
    p.add_argument("--pseudo-validation-fields", type=int, default=0,
                   help="pseudo-word validation fields the checks also read (seeds from "
                        "3 000 000; 0: none)")
    p.add_argument("--choose", choices=("char-cells", "last"), default="char-cells",
                   help="the check whose weights are kept: the best validation character "
                        "cells, or the last one (a stopping point chosen outside the trainer, "
                        "given as --stop-after)")
    p.add_argument("--keep-checks", action="store_true",
                   help="also keep every check's weights as DIR/check_STEP.pt")
    p.add_argument("--average-decay", type=float, default=0.0,
                   help="decay of the moving average of the weights that the checks read "
                        "(0: the weights themselves)")
    args = p.parse_args()
    if (not 0.0 <= args.average_decay < 1.0 or args.confusable_weight <= 0 or
            args.rare_weight <= 0 or args.far_blank_weight <= 0 or args.draw_weight <= 0 or
            args.centre_weight <= 0 or args.other_print_fields < 0 or
            not 0.0 <= args.pseudo_share < 1.0 or
            not 0 <= args.pseudo_validation_fields <= PSEUDO_SEED_SPAN or
            not set(args.draw_letters) <= set(name_network.ALPHABET[:name_network.SPACE])):
        raise SystemExit("--average-decay must lie in [0, 1), the weights above 0, "
                         "--draw-letters among the name's characters, --pseudo-share in [0, 1), "
                         "--pseudo-validation-fields in [0, 1 000 000]")
    try:
        letter_weights = parse_letter_weights(args.letter_weights)
    except ValueError as e:
        raise SystemExit(str(e))
    os.makedirs(args.out, exist_ok=True)
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    started = time.time()
    train = cached_set(args.cache, range(args.fields), args.threads)
    if args.other_print_fields:
        # Training only: the validation and held-out fields keep the seed's
        # own draw. A card's other print taken as the name's first row loses
        # the whole reading, so the blanks there get more fields to learn from.
        extra = render_set(range(args.fields, args.fields + args.other_print_fields),
                           args.threads, other_print=True)
        train = tuple(np.concatenate([a, b]) for a, b in zip(train, extra))
        del extra
    real_fields = len(train[0])
    pseudo_fields = pseudo_field_count(real_fields, args.pseudo_share)
    if pseudo_fields > PSEUDO_SEED_SPAN:
        raise SystemExit("--pseudo-share asks for more pseudo-word fields than their seed range")
    pseudo = None
    if pseudo_fields:
        pseudo_seeds = range(PSEUDO_TRAINING_SEED, PSEUDO_TRAINING_SEED + pseudo_fields)
        pseudo = cached_set(args.cache and f"{os.path.splitext(args.cache)[0]}_pseudo"
                            f"{pseudo_fields}.npz", pseudo_seeds, args.threads,
                            pool=name_vocabulary.PSEUDO_POOL)
    val = render_set(range(VALIDATION_SEED, VALIDATION_SEED + args.validation_fields),
                     args.threads)
    pseudo_val = None
    if args.pseudo_validation_fields:
        pseudo_val = render_set(range(PSEUDO_VALIDATION_SEED,
                                      PSEUDO_VALIDATION_SEED + args.pseudo_validation_fields),
                                args.threads, pool=name_vocabulary.PSEUDO_POOL)
        widen_labels(pseudo_val[1], pseudo_val[2], args.label_columns)
    render_seconds = time.time() - started
    # The class weights are counted on the word names: the pseudo-words
    # change what the batches hold, not what a cell weighs.
    factors = class_weights(train[1], args.confusable_weight, args.rare_weight,
                            letter_weights)
    draw = draw_probabilities(train[1], args.draw_letters, args.draw_weight)
    if pseudo is not None:
        draw = mixed_draw(draw, real_fields,
                          draw_probabilities(pseudo[1], args.draw_letters, args.draw_weight),
                          pseudo_fields, args.pseudo_share)
        train = tuple(np.concatenate([a, b]) for a, b in zip(train, pseudo))
        del pseudo
    centres = character_cells(train[1])
    widen_labels(train[1], train[2], args.label_columns)
    weigh_centres(train[2], centres, args.centre_weight)
    del centres
    widen_labels(val[1], val[2], args.label_columns)
    weigh_far_blanks(train[1], train[2], args.far_blank_weight)
    print(f"rendered {len(train[0])} fields in {render_seconds:.0f} s", flush=True)

    if args.init:
        net = name_network.load_network(args.init)
    else:
        net = name_network.NameNetwork(args.seed)
        x0, _, _ = crop_batch(rng, *train, rng.integers(0, len(train[0]), 32))
        net.calibrate(x0)
    # Biases are in output levels, weights in units of their gain: the
    # biases need steps of whole levels to move at all.
    opt = torch.optim.Adam([{"params": list(net.v), "scale": 1.0},
                            {"params": list(net.u), "scale": BIAS_LR_SCALE}], lr=args.lr)
    # The network that the checks read and that is saved.
    checked = net
    if args.average_decay > 0:
        checked = name_network.NameNetwork(args.seed)
        checked.load_state_dict(net.state_dict())
        checked.gain = list(net.gain)
    earlier = []
    if args.init:
        previous = os.path.join(os.path.dirname(os.path.abspath(args.init)), "training.json")
        if os.path.exists(previous):
            with open(previous) as f:
                prev = json.load(f)
            earlier = prev.pop("earlier_stages", []) + [prev]
    log = []
    best = None  # (validation char cells, blank cells, step)
    def pseudo_cells():
        """The check's pseudo-word validation cells, recorded only where they are read."""
        if pseudo_val is None:
            return {}
        acc_c, acc_b = cell_accuracy(checked, pseudo_val[0], pseudo_val[1])
        return {"pseudo_validation_char_cells": round(acc_c, 4),
                "pseudo_validation_blank_cells": round(acc_b, 4)}

    if args.init:
        acc_c, acc_b = cell_accuracy(checked, val[0], val[1])
        best = (acc_c, acc_b, 0)
        log.append({"step": 0, "validation_char_cells": round(acc_c, 4),
                    "validation_blank_cells": round(acc_b, 4), **pseudo_cells()})
        print(log[-1], flush=True)
        name_network.save_network(checked, os.path.join(args.out, "network.pt"))
    t0 = time.time()
    total = args.stop_after or args.steps

    def write_record(steps_run):
        record = {
            "seed": args.seed,
            "started_from": "calibrated random weights" if not args.init else "the earlier stages",
            "training_fields": len(train[0]),
            "training_seeds": f"0 .. {len(train[0]) - 1}",
            "validation_seeds": f"{VALIDATION_SEED} .. {VALIDATION_SEED + len(val[0]) - 1}",
            "steps_run": steps_run,
            "steps": best[2],
            "chosen_at": "best validation character cells over the checks",
            "check_every": args.check_every,
            "schedule_steps": args.steps,
            "stop_after": total,
            "batch": args.batch,
            "crop_columns": CROP,
            "learning_rate": args.lr,
            "bias_learning_rate": args.lr * BIAS_LR_SCALE,
            "threads": args.threads,
            "render_seconds": round(render_seconds),
            "training_seconds": round(time.time() - t0),
            "validation_char_cells": round(best[0], 4),
            "validation_blank_cells": round(best[1], 4),
            "progress": log,
        }
        # Recorded only where used, so that earlier records keep their form.
        if args.confusable_weight != 1.0 or args.rare_weight > 1.0 or letter_weights:
            record["confusable_letters"] = CONFUSABLE
            record["confusable_weight"] = args.confusable_weight
            record["rare_weight"] = args.rare_weight
            record["class_loss_weights"] = {name_network.ALPHABET[c]: round(float(factors[c]), 3)
                                            for c in range(name_network.CLASSES)
                                            if factors[c] != 1.0}
        if letter_weights:
            record["letter_weights"] = args.letter_weights
        if args.label_columns:
            record["label_columns"] = args.label_columns
        if args.far_blank_weight != 1.0:
            record["far_blank_weight"] = args.far_blank_weight
        if args.centre_weight != 1.0:
            record["centre_weight"] = args.centre_weight
        if args.other_print_fields:
            record["other_print_fields"] = (
                f"{args.other_print_fields}: seeds {args.fields} .. "
                f"{args.fields + args.other_print_fields - 1}, the card's other print beside "
                "every name")
        if pseudo_fields:
            record["pseudo_share"] = args.pseudo_share
            record["pseudo_word_fields"] = (
                f"{pseudo_fields}: seeds {PSEUDO_TRAINING_SEED} .. "
                f"{PSEUDO_TRAINING_SEED + pseudo_fields - 1}, names of pseudo-words, drawn "
                f"into {args.pseudo_share} of each batch")
            record["training_seeds"] = (f"0 .. {real_fields - 1} and {PSEUDO_TRAINING_SEED} .. "
                                        f"{PSEUDO_TRAINING_SEED + pseudo_fields - 1}")
        if pseudo_val is not None:
            record["pseudo_validation_seeds"] = (
                f"{PSEUDO_VALIDATION_SEED} .. {PSEUDO_VALIDATION_SEED + len(pseudo_val[0]) - 1}")
        if args.draw_letters and args.draw_weight != 1.0:
            record["draw_letters"] = args.draw_letters
            record["draw_weight"] = args.draw_weight
        if args.average_decay > 0:
            record["average_decay"] = args.average_decay
            record["chosen_at"] = ("best validation character cells over the checks, of the "
                                   "moving average of the weights")
        if args.choose == "last":
            record["chosen_at"] = ("the last check" + (", of the moving average of the weights"
                                                       if args.average_decay > 0 else "") +
                                   ": the step at which the run stops was chosen on exact "
                                   "validation names")
        if earlier:
            record["earlier_stages"] = earlier
        tmp = os.path.join(args.out, "training.json.tmp")
        with open(tmp, "w") as f:
            json.dump(record, f, indent=1, sort_keys=True)
            f.write("\n")
        os.replace(tmp, os.path.join(args.out, "training.json"))

    for step in range(total):
        lr = args.lr * 0.5 * (1 + math.cos(math.pi * step / args.steps))
        for g in opt.param_groups:
            g["lr"] = lr * g["scale"]
        if draw is None:
            idx = rng.integers(0, len(train[0]), args.batch)
        else:
            idx = rng.choice(len(train[0]), args.batch, p=draw)
        x, y, w = crop_batch(rng, *train, idx)
        loss, _ = loss_of(net, x, y, weighted(y, w, factors))
        opt.zero_grad()
        loss.backward()
        opt.step()
        if checked is not net:
            update_average(checked, net, args.average_decay)
        if step % 50 == 0 or step == args.steps - 1:
            print(f"step {step} loss {float(loss):.4f} lr {lr:.5f} {time.time() - t0:.0f} s",
                  flush=True)
        if (step + 1) % args.check_every == 0 or step + 1 == total:
            acc_c, acc_b = cell_accuracy(checked, val[0], val[1])
            log.append({"step": step + 1, "loss": round(float(loss), 4),
                        "validation_char_cells": round(acc_c, 4),
                        "validation_blank_cells": round(acc_b, 4), **pseudo_cells()})
            print(log[-1], flush=True)
            if args.keep_checks:
                name_network.save_network(checked,
                                          os.path.join(args.out, f"check_{step + 1}.pt"))
            if best is None or acc_c > best[0] or args.choose == "last":
                best = (acc_c, acc_b, step + 1)
                name_network.save_network(checked, os.path.join(args.out, "network.pt"))
            write_record(step + 1)

if __name__ == "__main__":
    main()
