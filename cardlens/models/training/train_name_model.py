"""Trains the cardholder-name network on rendered name fields.

  /usr/bin/python3 train_name_model.py --out DIR [--seed 13] [--fields N] [--steps S]
      [--init PREVIOUS/network.pt] [--check-every K] [--threads T]

Training fields are seeds 0 .. N-1 of name_fields (names of the training
words only), validation fields seeds 1 000 000 .. 1 000 199. Batches are
crops of 140 columns (60 grid columns) at even offsets, so that the pooling
grid stays that of the whole field; the channel order is shuffled per crop,
as apps may hand the planes over in either order. Writes DIR/network.pt
(the weights at the check with the best validation character cells,
checked every K steps on all validation fields) and DIR/training.json (how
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

THREADS = 8
CROP = 140  # input columns of a training crop
VALIDATION_SEED = 1_000_000
VALIDATION_FIELDS = 200
BIAS_LR_SCALE = 100.0


def _render(seed):
    field, name, centres, recipe = name_fields.render_name_field(seed)
    labels, weights = name_labels.label_grid(name, centres)
    xs = [c[0] for c in centres]
    return field, labels, weights, (min(xs), max(xs)), recipe["style"]


def render_set(seeds, processes):
    with Pool(processes) as pool:
        out = pool.map(_render, seeds, chunksize=64)
    fields = np.stack([o[0] for o in out])
    labels = np.stack([o[1] for o in out])
    weights = np.stack([o[2] for o in out])
    spans = np.array([o[3] for o in out], np.float32)
    return fields, labels, weights, spans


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
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    started = time.time()
    if args.cache and os.path.exists(args.cache):
        data = np.load(args.cache)
        train = (data["fields"], data["labels"], data["weights"], data["spans"])
    else:
        train = render_set(range(args.fields), args.threads)
        if args.cache:
            np.savez(args.cache, fields=train[0], labels=train[1], weights=train[2], spans=train[3])
    val = render_set(range(VALIDATION_SEED, VALIDATION_SEED + VALIDATION_FIELDS), args.threads)
    render_seconds = time.time() - started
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
    earlier = []
    if args.init:
        previous = os.path.join(os.path.dirname(os.path.abspath(args.init)), "training.json")
        if os.path.exists(previous):
            with open(previous) as f:
                prev = json.load(f)
            earlier = prev.pop("earlier_stages", []) + [prev]
    log = []
    best = None  # (validation char cells, blank cells, step)
    if args.init:
        acc_c, acc_b = cell_accuracy(net, val[0], val[1])
        best = (acc_c, acc_b, 0)
        log.append({"step": 0, "validation_char_cells": round(acc_c, 4),
                    "validation_blank_cells": round(acc_b, 4)})
        print(log[-1], flush=True)
        name_network.save_network(net, os.path.join(args.out, "network.pt"))
    t0 = time.time()
    total = args.stop_after or args.steps

    def write_record(steps_run):
        record = {
            "seed": args.seed,
            "started_from": "calibrated random weights" if not args.init else "the earlier stages",
            "training_fields": len(train[0]),
            "training_seeds": f"0 .. {len(train[0]) - 1}",
            "validation_seeds": f"{VALIDATION_SEED} .. {VALIDATION_SEED + VALIDATION_FIELDS - 1}",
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
        idx = rng.integers(0, len(train[0]), args.batch)
        x, y, w = crop_batch(rng, *train, idx)
        loss, _ = loss_of(net, x, y, w)
        opt.zero_grad()
        loss.backward()
        opt.step()
        if step % 50 == 0 or step == args.steps - 1:
            print(f"step {step} loss {float(loss):.4f} lr {lr:.5f} {time.time() - t0:.0f} s",
                  flush=True)
        if (step + 1) % args.check_every == 0 or step + 1 == total:
            acc_c, acc_b = cell_accuracy(net, val[0], val[1])
            log.append({"step": step + 1, "loss": round(float(loss), 4),
                        "validation_char_cells": round(acc_c, 4),
                        "validation_blank_cells": round(acc_b, 4)})
            print(log[-1], flush=True)
            if best is None or acc_c > best[0]:
                best = (acc_c, acc_b, step + 1)
                name_network.save_network(net, os.path.join(args.out, "network.pt"))
            write_record(step + 1)

if __name__ == "__main__":
    main()
