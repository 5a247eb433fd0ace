"""Trains the card-number or the expiration-date model from rendered fields.

  /usr/bin/python3 train_model.py --model cardnum --tools BUILD/cardlens --out DIR

Features come from the library (cardlens_hog_features), so training and
recognition compute the same HoG vectors. The classifier is the bundle's
form: L2 normalisation, mean, PCA to 64, 1024 random features cos(s R z + b)
with fixed random signs R, trained magnitude s and phases b, through the
library's approximation of the cosine, a one-vs-rest linear output whose
sigmoid is the recognizer's confidence, and a linear foreground gate. Every
array is quantized to 8 bits before the next stage is fitted on it, so the
model that is evaluated is the one that is written. Everything is seeded:
the same seed and sizes give the same files.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bundle_format  # noqa: E402
import field_renderer  # noqa: E402
import model_recipes  # noqa: E402

THREADS = 4
BOTTLENECK = 64
HIDDEN = 1024
GATE_THRESHOLD = 0.8

# Window labels beyond the classes: -1 ignore.
IGNORE = -1


def sample_windows(recipe, labels, centres, pitch_px, rng):
    """(i, j, class, gate) tuples: gate 1 foreground, 0 background, -1 not used."""
    bg = recipe.num_classes - 1
    out = []
    cx = np.array([c[0] for c in centres])
    cy = np.array([c[1] for c in centres])
    # Windows up to two steps (4 pixels) from a character's centre are that
    # character: the recognizer smooths the confidences over that range and
    # reads the layouts' means off the smoothed peaks, which must stay high.
    separators = (10, 11) if recipe.name == "expdate" else ()
    near_offsets = [(di, dj) for di in (-1, 0, 1) for dj in (-1, 0, 1)]
    for lab, (x, y) in zip(labels, centres):
        ic, jc = recipe.nearest_window(x, y)
        # Separators are rarer than digits: every near neighbour of their centre.
        offsets = (near_offsets if lab in separators else [(0, 0)]) + [
            tuple(o) for o in rng.integers(-2, 3, (5, 2))]
        for di, dj in offsets:
            i, j = int(round(ic)) + di, int(round(jc)) + dj
            if 0 <= i < recipe.grid_cols and 0 <= j < recipe.grid_rows:
                out.append((i, j, lab, 1))
    # Background: between characters, above and below them, anywhere.
    n_bg = int(len(labels) * 1.5) + 8
    half_pitch_w = pitch_px / 4.0
    for _ in range(n_bg):
        i = int(rng.integers(0, recipe.grid_cols))
        j = int(rng.integers(0, recipe.grid_rows))
        x, y = recipe.window_centre(i, j)
        dx = np.abs(cx - x) / 2.0
        dy = np.abs(cy - y) / 2.0
        near = (dx < 4) & (dy < 5)
        if near.any():
            continue
        clean = ((dx > 1.5 * half_pitch_w) | (dy >= 5)).all()
        out.append((i, j, bg, 0 if clean else IGNORE))
    # Half-way between neighbouring characters.
    for a in range(len(centres) - 1):
        x = (cx[a] + cx[a + 1]) / 2.0 + rng.uniform(-1.5, 1.5)
        fi, fj = recipe.nearest_window(x, cy[a])
        i, j = int(round(fi)), int(round(fj)) + int(rng.integers(-1, 2))
        if 0 <= i < recipe.grid_cols and 0 <= j < recipe.grid_rows:
            if (np.abs(cx - recipe.window_centre(i, j)[0]) / 2.0 >= 4).all():
                out.append((i, j, bg, IGNORE))
    return out


def _render_one(args):
    name, seed, overrides = args
    recipe = model_recipes.ModelRecipe(name)
    field, labels, centres, field_recipe = recipe.render(seed, **overrides)
    rng = np.random.default_rng([0x77696e, seed])
    if name == "cardnum":
        pitch = 20.0 * field_recipe["scale"]
    else:
        pitch = (centres[-1][0] - centres[0][0]) / max(1, len(centres) - 1)
    wins = sample_windows(recipe, labels, centres, pitch, rng)
    return field_renderer.to_planar(field), wins


def render_windows(name, seeds, overrides=None, pool=None):
    jobs = [(name, s, overrides or {}) for s in seeds]
    results = pool.map(_render_one, jobs, chunksize=16)
    fields = b"".join(r[0] for r in results)
    windows = []
    for f, (_, wins) in enumerate(results):
        windows.extend((f,) + w for w in wins)
    return fields, np.array(windows, np.int32)


def hog_features(tools, recipe, fields, windows):
    rows, cols = recipe.field
    with tempfile.TemporaryDirectory() as tmp:
        fpath, wpath, opath = (os.path.join(tmp, n) for n in ("fields", "windows", "out"))
        with open(fpath, "wb") as f:
            f.write(fields)
        with open(wpath, "wb") as f:
            f.write(np.ascontiguousarray(windows[:, :3]).astype("<i4").tobytes())
        subprocess.run([os.path.join(tools, "cardlens_hog_features"), str(rows), str(cols),
                        str(recipe.sigma_image), str(recipe.window[0]), str(recipe.window[1]),
                        fpath, wpath, opath], check=True)
        feats = np.fromfile(opath, "<f4").reshape(-1, recipe.feature_dim)
    norm = np.sqrt((feats.astype(np.float64) ** 2).sum(axis=1))
    norm[norm == 0] = 1.0
    return (feats / norm[:, None]).astype(np.float32)


def approx_cos_torch(torch, x):
    """The library's cosine: a parabola of |x| + pi/2 folded into one period."""
    xp = torch.abs(x) + 1.5707964
    r = xp - 6.2831855 * torch.floor(xp * 0.15915494 + 0.5)
    return r * (1.2732395 - 0.40528473 * torch.abs(r))


def approx_cos_numpy(x):
    xp = np.abs(x).astype(np.float32) + np.float32(1.5707964)
    k = np.trunc(xp * np.float32(0.15915494) + np.float32(0.5))
    r = xp - k * np.float32(6.2831855)
    return r * (np.float32(1.2732395) - np.float32(0.40528473) * np.abs(r))


def train(args):
    import torch
    torch.set_num_threads(THREADS)
    torch.manual_seed(args.seed)
    recipe = model_recipes.ModelRecipe(args.model)
    t0 = time.time()
    rng = np.random.default_rng(args.seed)
    with Pool(THREADS) as pool:
        fields, windows = render_windows(args.model, range(args.fields), pool=pool)
        val_fields, val_windows = render_windows(args.model, range(10**6, 10**6 + 300), pool=pool)
    t_render = time.time() - t0
    x = hog_features(args.tools, recipe, fields, windows)
    xv = hog_features(args.tools, recipe, val_fields, val_windows)
    y, g = windows[:, 3], windows[:, 4]
    yv = val_windows[:, 3]
    print(f"{len(x)} training windows from {args.fields} fields, rendered in {t_render:.0f} s",
          flush=True)

    # Mean and PCA, quantized as the library reads them.
    mean_bytes, mean_q = bundle_format.quantize(x.mean(axis=0))
    xc = x.astype(np.float64) - mean_q
    cov = xc.T @ xc / len(xc)
    evals, evecs = np.linalg.eigh(cov)
    pca = evecs[:, ::-1][:, :BOTTLENECK].T  # 64 x D
    pca *= np.sign(pca[:, :1] + 1e-12)  # a fixed sign per component
    pca_bytes, pca_q = bundle_format.quantize(pca)
    pca_q = pca_q.reshape(BOTTLENECK, recipe.feature_dim)
    z = ((x - mean_q) @ pca_q.T).astype(np.float32)
    zv = ((xv - mean_q) @ pca_q.T).astype(np.float32)

    # Random features and output layer.
    signs = rng.random((HIDDEN, BOTTLENECK)) < 0.5
    r = torch.tensor(np.where(signs, 1.0, -1.0), dtype=torch.float32)
    zscale = float(np.median(np.linalg.norm(z, axis=1)))
    log_s = torch.tensor(np.log(1.2 / zscale), dtype=torch.float32, requires_grad=True)
    b = torch.tensor(rng.uniform(0, 2 * np.pi, HIDDEN), dtype=torch.float32, requires_grad=True)
    w = torch.zeros((recipe.num_classes, HIDDEN), requires_grad=True)
    c = torch.zeros(recipe.num_classes, requires_grad=True)
    zt, yt = torch.tensor(z), torch.tensor(y, dtype=torch.long)
    targets = torch.nn.functional.one_hot(yt, recipe.num_classes).float()
    opt = torch.optim.Adam([log_s, b, w, c], lr=args.lr)
    n = len(zt)
    gen = torch.Generator().manual_seed(args.seed)
    t1 = time.time()
    for epoch in range(args.epochs):
        perm = torch.randperm(n, generator=gen)
        total = 0.0
        for start in range(0, n, args.batch):
            idx = perm[start:start + args.batch]
            h = approx_cos_torch(torch, torch.addmm(b, zt[idx] * torch.exp(log_s), r.T))
            logits = h @ w.T + c
            loss = torch.nn.functional.binary_cross_entropy_with_logits(logits, targets[idx])
            loss = loss + args.l2 * (w ** 2).sum() / n
            opt.zero_grad()
            loss.backward()
            opt.step()
            total += float(loss) * len(idx)
        for group in opt.param_groups:
            group["lr"] = args.lr * 0.5 * (1 + np.cos(np.pi * (epoch + 1) / args.epochs))
        print(f"epoch {epoch}: loss {total / n:.4f} ({time.time() - t1:.0f} s)", flush=True)
    s = float(torch.exp(log_s))
    bias_bytes, b_q = bundle_format.quantize(b.detach().numpy())
    matrix_bytes = bundle_format.bitpack(s, signs)
    s32 = np.float32(s)
    rq = np.where(signs, s32, -s32).astype(np.float32)

    def hidden(zz):
        return approx_cos_numpy((zz @ rq.T + b_q).astype(np.float32))

    # Refit the output on the quantized hidden layer (computed batch by
    # batch: all of it would not fit in memory), then quantize it.
    rq_t, bq_t = torch.tensor(rq), torch.tensor(b_q)
    opt = torch.optim.Adam([w, c], lr=args.lr * 0.3)
    for epoch in range(3):
        perm = torch.randperm(n, generator=gen)
        for start in range(0, n, args.batch):
            idx = perm[start:start + args.batch]
            with torch.no_grad():
                hq = approx_cos_torch(torch, torch.addmm(bq_t, zt[idx], rq_t.T))
            logits = hq @ w.T + c
            loss = torch.nn.functional.binary_cross_entropy_with_logits(logits, targets[idx])
            loss = loss + args.l2 * (w ** 2).sum() / n
            opt.zero_grad()
            loss.backward()
            opt.step()
    w_bytes, w_q = bundle_format.quantize(w.detach().numpy())
    c_bytes, c_q = bundle_format.quantize(c.detach().numpy())
    w_q = w_q.reshape(recipe.num_classes, HIDDEN)

    # Foreground gate on the normalised HoG vector: score > 0.8 passes.
    keep = g >= 0
    xg, gg = torch.tensor(x[keep]), torch.tensor(g[keep], dtype=torch.float32)
    wf = torch.zeros(recipe.feature_dim, requires_grad=True)
    opt = torch.optim.Adam([wf], lr=0.01)
    pos_weight = torch.tensor(float((gg == 0).sum() / max(1, (gg == 1).sum())))
    for epoch in range(8):
        perm = torch.randperm(len(xg), generator=gen)
        for start in range(0, len(xg), args.batch):
            idx = perm[start:start + args.batch]
            logit = 10.0 * (xg[idx] @ wf - GATE_THRESHOLD + args.gate_margin)
            loss = torch.nn.functional.binary_cross_entropy_with_logits(
                logit, gg[idx], pos_weight=pos_weight * 3.0)
            opt.zero_grad()
            loss.backward()
            opt.step()
    fg_bytes, fg_q = bundle_format.quantize(wf.detach().numpy())
    t_train = time.time() - t1

    # Window scores of the written model on held-out windows.
    scores = hidden(zv) @ w_q.T + c_q
    acc = float((scores.argmax(axis=1) == yv).mean())
    gv = val_windows[:, 4]
    gate = xv @ fg_q > GATE_THRESHOLD
    gate_fg = float(gate[gv == 1].mean())
    gate_bg = float(gate[gv == 0].mean())
    print(f"held-out windows: accuracy {acc:.4f}, gate passes {gate_fg:.4f} of characters and "
          f"{gate_bg:.4f} of background; magnitude {s:.4f}", flush=True)
    # Times vary from run to run: they are printed, not recorded, so that the
    # same seed gives the same files.
    print(f"rendering {t_render:.0f} s, training {t_train:.0f} s", flush=True)

    os.makedirs(args.out, exist_ok=True)
    entries = [(recipe.param_entry, bundle_format.param_text(recipe.params).encode())]
    for key, content in (("mean", mean_bytes), ("pca", pca_bytes), ("rff_bias", bias_bytes),
                         ("rff_matrix", matrix_bytes), ("svm_weights", w_bytes),
                         ("svm_bias", c_bytes), ("foreground", fg_bytes)):
        entries.append((recipe.entries[key], content))
    for name, content in entries:
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path) or args.out, exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    with open(os.path.join(args.out, f"{args.model}.bundle"), "wb") as f:
        f.write(bundle_format.serialize_bundle(entries))
    record = {
        "model": args.model,
        "seed": args.seed,
        "training_fields": args.fields,
        "training_seeds": f"0 .. {args.fields - 1}",
        "training_windows": int(len(x)),
        "validation_seeds": f"{10**6} .. {10**6 + 299}",
        "fonts": list(field_renderer.TRAINING_FONTS),
        "held_out_font": field_renderer.HELD_OUT_FONT,
        "epochs": args.epochs,
        "validation_window_accuracy": round(acc, 4),
        "gate_pass_characters": round(gate_fg, 4),
        "gate_pass_background": round(gate_bg, 4),
        "rff_magnitude": s,
        "entry_sizes": {name: len(content) for name, content in entries},
        "tools": tool_versions(),
    }
    with open(os.path.join(args.out, f"{args.model}_training.json"), "w") as f:
        json.dump(record, f, indent=1, sort_keys=True)
        f.write("\n")
    return record


def tool_versions():
    import PIL
    import scipy
    import torch
    return {"python": sys.version.split()[0], "numpy": np.__version__, "pillow": PIL.__version__,
            "scipy": scipy.__version__, "torch": torch.__version__}


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--model", choices=("cardnum", "expdate"), required=True)
    p.add_argument("--tools", required=True, help="directory of cardlens_hog_features")
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=13)
    p.add_argument("--fields", type=int, default=4000)
    p.add_argument("--epochs", type=int, default=12)
    p.add_argument("--batch", type=int, default=1024)
    p.add_argument("--lr", type=float, default=0.01)
    p.add_argument("--l2", type=float, default=1e-4)
    p.add_argument("--gate-margin", type=float, default=0.0)
    train(p.parse_args())


if __name__ == "__main__":
    main()
