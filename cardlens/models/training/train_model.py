"""Trains the card-number or the expiration-date model from rendered fields.

  /usr/bin/python3 train_model.py --model cardnum --tools BUILD/cardlens --out DIR

Features come from the library (cardlens_hog_features), so training and
recognition compute the same HoG vectors. The classifier is the bundle's
form: L2 normalisation, mean, a projection to 64 (the PCA, or with
--learn-projection a matrix trained from the PCA with the rest), 1024 random
features cos(s R z + b) with random signs R (with --learn-signs trained
from the random draw), trained magnitude s and phases b, through the
library's approximation of the cosine, a one-vs-rest
linear output whose sigmoid is the recognizer's confidence, and a linear
foreground gate. Every array is quantized to 8 bits before the next stage is
fitted on it, so the model that is evaluated is the one that is written; the
window accuracy after each rounding is printed. Everything is seeded: the
same seed, sizes and --threads give the same files (the thread count changes
the order of floating-point sums). --cache keeps the rendered windows'
features between runs of the same renderer and field count.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import zlib
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bundle_format  # noqa: E402
import field_renderer  # noqa: E402
import model_recipes  # noqa: E402

BOTTLENECK = 64
HIDDEN = 1024
GATE_THRESHOLD = 0.8

# Window labels beyond the classes: -1 ignore.
IGNORE = -1

# Passes that refit the output on the quantized hidden layer.
OUTPUT_EPOCHS = 3


# The four windows one step from a character's centre.
CROSS_OFFSETS = [(-1, 0), (1, 0), (0, -1), (0, 1)]


def sample_windows(recipe, labels, centres, pitch_px, rng, digit_cross=False):
    """(i, j, class, gate) tuples: gate 1 foreground, 0 background, -1 not used.

    With `digit_cross` a digit takes the four windows one step from its
    centre in place of four of its five random ones within two steps: as
    many windows, more of them where the recognizer's fine search looks."""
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
        if lab in separators:
            offsets = near_offsets + [tuple(o) for o in rng.integers(-2, 3, (5, 2))]
        elif digit_cross:
            offsets = [(0, 0)] + CROSS_OFFSETS + [tuple(o) for o in rng.integers(-2, 3, (1, 2))]
        else:
            offsets = [(0, 0)] + [tuple(o) for o in rng.integers(-2, 3, (5, 2))]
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
    name, seed, overrides, digit_cross = args
    recipe = model_recipes.ModelRecipe(name)
    field, labels, centres, field_recipe = recipe.render(seed, **overrides)
    rng = np.random.default_rng([0x77696e, seed])
    if name == "cardnum":
        pitch = 20.0 * field_recipe["scale"]
    else:
        pitch = (centres[-1][0] - centres[0][0]) / max(1, len(centres) - 1)
    wins = sample_windows(recipe, labels, centres, pitch, rng, digit_cross)
    return field_renderer.to_planar(field), wins


def render_windows(name, seeds, overrides=None, pool=None, cycle=None, digit_cross=False):
    """Renders the fields of `seeds` and samples their windows; with `cycle`,
    field k of the list takes the overrides cycle[k % len(cycle)] (on top of
    `overrides`), so that rarer field kinds get a larger share."""
    cycle = cycle or [{}]
    jobs = [(name, s, {**(overrides or {}), **cycle[k % len(cycle)]}, digit_cross)
            for k, s in enumerate(seeds)]
    results = pool.map(_render_one, jobs, chunksize=16)
    fields = b"".join(r[0] for r in results)
    windows = []
    for f, (_, wins) in enumerate(results):
        windows.extend((f,) + w for w in wins)
    return fields, np.array(windows, np.int32)


def hog_features(tools, recipe, fields, windows, threads=1):
    """Normalised HoG vectors of the windows, the fields split over `threads`
    runs of the library's tool (the order of the windows is kept)."""
    rows, cols = recipe.field
    field_bytes = rows * cols * 3
    num_fields = len(fields) // field_bytes
    bounds = [num_fields * k // threads for k in range(threads + 1)]
    with tempfile.TemporaryDirectory() as tmp:
        runs, outs = [], []
        for k in range(threads):
            first, last = bounds[k], bounds[k + 1]
            mine = windows[(windows[:, 0] >= first) & (windows[:, 0] < last), :3].copy()
            mine[:, 0] -= first
            fpath, wpath, opath = (os.path.join(tmp, f"{n}{k}") for n in ("fields", "windows", "out"))
            with open(fpath, "wb") as f:
                f.write(fields[first * field_bytes:last * field_bytes])
            with open(wpath, "wb") as f:
                f.write(np.ascontiguousarray(mine).astype("<i4").tobytes())
            runs.append(subprocess.Popen([
                os.path.join(tools, "cardlens_hog_features"), str(rows), str(cols),
                str(recipe.sigma_image), str(recipe.window[0]), str(recipe.window[1]),
                fpath, wpath, opath]))
            outs.append(opath)
        for run in runs:
            if run.wait() != 0:
                raise subprocess.CalledProcessError(run.returncode, run.args)
        feats = np.concatenate([np.fromfile(o, "<f4").reshape(-1, recipe.feature_dim)
                                for o in outs])
    # Normalised in slices: the whole set in doubles would not fit in memory.
    for start in range(0, len(feats), 65536):
        part = feats[start:start + 65536]
        norm = np.sqrt((part.astype(np.float64) ** 2).sum(axis=1))
        norm[norm == 0] = 1.0
        feats[start:start + 65536] = (part / norm[:, None]).astype(np.float32)
    return feats


def approx_cos_torch(torch, x):
    """The library's cosine: a parabola of |x| + pi/2 folded into one period."""
    xp = torch.abs(x) + 1.5707964
    r = xp - 6.2831855 * torch.floor(xp * 0.15915494 + 0.5)
    return r * (1.2732395 - 0.40528473 * torch.abs(r))


def approx_cos_function(torch):
    """approx_cos_torch with its derivative in one step: the training's
    largest cost is this elementwise function over batch x 1024 values."""
    class ApproxCos(torch.autograd.Function):
        @staticmethod
        def forward(ctx, x):
            xp = torch.abs(x).add_(1.5707964)
            r = xp.sub_(torch.floor(xp * 0.15915494 + 0.5).mul_(6.2831855))
            ar = torch.abs(r)
            ctx.save_for_backward(x, ar)
            return r * (1.2732395 - 0.40528473 * ar)

        @staticmethod
        def backward(ctx, grad):
            x, ar = ctx.saved_tensors
            return grad * (1.2732395 - 0.81056946 * ar) * torch.sign(x)
    return ApproxCos.apply


def approx_cos_numpy(x):
    xp = np.abs(x).astype(np.float32) + np.float32(1.5707964)
    k = np.trunc(xp * np.float32(0.15915494) + np.float32(0.5))
    r = xp - k * np.float32(6.2831855)
    return r * (np.float32(1.2732395) - np.float32(0.40528473) * np.abs(r))


def fit_gate(torch, args, xt, g, xv, val_windows, gen):
    """The foreground gate on the normalised HoG vector (score > 0.8 passes),
    fitted on the training windows and scaled on the validation windows.

    Returns (entry bytes, the weights the library reads back, the scale)."""
    keep = torch.from_numpy(np.nonzero(g >= 0)[0])
    gg = torch.tensor(g, dtype=torch.float32)[keep]
    wf = torch.zeros(xt.shape[1], requires_grad=True)
    opt = torch.optim.Adam([wf], lr=0.01)
    pos_weight = torch.tensor(float((gg == 0).sum() / max(1, (gg == 1).sum())))
    for epoch in range(8):
        perm = torch.randperm(len(keep), generator=gen)
        for start in range(0, len(keep), args.batch):
            idx = perm[start:start + args.batch]
            logit = 10.0 * (xt[keep[idx]] @ wf - GATE_THRESHOLD + args.gate_margin)
            loss = torch.nn.functional.binary_cross_entropy_with_logits(
                logit, gg[idx], pos_weight=pos_weight * 3.0)
            opt.zero_grad()
            loss.backward()
            opt.step()
    wf_fit = wf.detach().numpy()
    # The gate has no bias: scaling its weights moves the fixed threshold of
    # the parameters. Chosen on the validation windows, so that the given
    # share of character windows passes (--gate-recall) and, with
    # --gate-class-recall, the given share of every class's windows: the
    # rarer separators would otherwise pass less often than the digits, and a
    # rejected separator costs a whole longer layout.
    cuts = []
    chars = val_windows[:, 4] == 1
    if args.gate_recall > 0:
        cuts.append(_recall_cut(xv[chars] @ wf_fit, args.gate_recall))
    if args.gate_class_recall > 0:
        for label in np.unique(val_windows[chars, 3]):
            mine = chars & (val_windows[:, 3] == label)
            cuts.append(_recall_cut(xv[mine] @ wf_fit, args.gate_class_recall))
    gate_scale = 1.0
    if cuts and min(cuts) > 0:
        gate_scale = GATE_THRESHOLD / min(cuts)
    fg_bytes, fg_q = bundle_format.quantize(wf_fit * gate_scale)
    return fg_bytes, fg_q, gate_scale


def _recall_cut(scores, recall):
    """The score that `recall` of `scores` reach."""
    scores = np.sort(scores)
    return float(scores[int((1.0 - recall) * len(scores))])


def gate_pass_rates(recipe, fg_q, xv, val_windows):
    """Shares of the validation windows that pass the gate: characters,
    background and each character class (by its name)."""
    gv, yv = val_windows[:, 4], val_windows[:, 3]
    gate = xv @ fg_q > GATE_THRESHOLD
    by_class = {recipe.class_name(label): round(float(gate[(gv == 1) & (yv == label)].mean()), 4)
                for label in np.unique(yv[gv == 1])}
    return float(gate[gv == 1].mean()), float(gate[gv == 0].mean()), by_class


def refit_gate(torch, args, recipe, x, windows, xv, val_windows):
    """Refits only the gate of the run in --refit-gate (its bundle and
    record), with this run's gate options: the gate is fitted on the HoG
    vectors alone, so the classifier's entries stay as they were. The
    classifier's shuffles are drawn first, so the gate sees the generator
    where a full run leaves it and the files equal a full run's."""
    gen = torch.Generator().manual_seed(args.seed)
    passes = args.epochs + (args.requant_epochs if args.learn_projection else 0) + OUTPUT_EPOCHS
    for _ in range(passes):
        torch.randperm(len(windows), generator=gen)
    fg_bytes, fg_q, gate_scale = fit_gate(torch, args, torch.from_numpy(x), windows[:, 4], xv,
                                          val_windows, gen)
    with open(os.path.join(args.refit_gate, f"{args.model}.bundle"), "rb") as f:
        entries = bundle_format.parse_bundle(f.read())
    entries = [(name, fg_bytes if name == recipe.entries["foreground"] else content)
               for name, content in entries]
    with open(os.path.join(args.refit_gate, f"{args.model}_training.json")) as f:
        record = json.load(f)
    for key in ("held_out_fields_exact", "gate_recall_target", "gate_scale",
                "gate_class_recall_target", "gate_pass_by_class"):
        record.pop(key, None)
    gate_fg, gate_bg, by_class = gate_pass_rates(recipe, fg_q, xv, val_windows)
    print_gate(gate_fg, gate_bg, by_class)
    record.update(gate_record(args, gate_fg, gate_bg, by_class, gate_scale))
    write_model(args, entries, record)
    return record


def print_gate(gate_fg, gate_bg, by_class):
    print(f"gate passes {gate_fg:.4f} of characters and {gate_bg:.4f} of background; by class: "
          + ", ".join(f"{k} {v:.4f}" for k, v in by_class.items()), flush=True)


def gate_record(args, gate_fg, gate_bg, by_class, gate_scale):
    """The record's gate fields (the per-class rates only where they chose the scale)."""
    record = {"gate_pass_characters": round(gate_fg, 4), "gate_pass_background": round(gate_bg, 4)}
    if args.gate_recall > 0 or args.gate_class_recall > 0:
        record["gate_scale"] = round(gate_scale, 4)
    if args.gate_recall > 0:
        record["gate_recall_target"] = args.gate_recall
    if args.gate_class_recall > 0:
        record["gate_class_recall_target"] = args.gate_class_recall
        record["gate_pass_by_class"] = by_class
    return record


def write_model(args, entries, record):
    """The entries one file each, the serialized bundle and the record."""
    os.makedirs(args.out, exist_ok=True)
    for name, content in entries:
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path) or args.out, exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    with open(os.path.join(args.out, f"{args.model}.bundle"), "wb") as f:
        f.write(bundle_format.serialize_bundle(entries))
    with open(os.path.join(args.out, f"{args.model}_training.json"), "w") as f:
        json.dump(record, f, indent=1, sort_keys=True)
        f.write("\n")


def train(args):
    import torch
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    recipe = model_recipes.ModelRecipe(args.model)
    t0 = time.time()
    rng = np.random.default_rng(args.seed)
    cycle = json.loads(args.field_cycle) if args.field_cycle else None
    cache_name = (f"{args.model}-{args.fields}"
                  + (f"-{zlib.crc32(args.field_cycle.encode()):08x}" if cycle else "")
                  + ("-cross" if args.digit_cross else ""))
    cached = args.cache and os.path.join(args.cache, f"{cache_name}.npz")
    if cached and os.path.exists(cached):
        # The same fields and windows as a fresh render: variants of the
        # training compare on the same data without rendering it again.
        with np.load(cached) as saved:
            x, windows, xv, val_windows = (saved[k] for k in ("x", "windows", "xv", "val_windows"))
    else:
        with Pool(args.threads) as pool:
            fields, windows = render_windows(args.model, range(args.fields), pool=pool, cycle=cycle,
                                             digit_cross=args.digit_cross)
            val_fields, val_windows = render_windows(args.model, range(10**6, 10**6 + 300),
                                                     pool=pool)
        x = hog_features(args.tools, recipe, fields, windows, args.threads)
        xv = hog_features(args.tools, recipe, val_fields, val_windows, args.threads)
        del fields, val_fields
        if cached:
            os.makedirs(args.cache, exist_ok=True)
            np.savez(cached, x=x, windows=windows, xv=xv, val_windows=val_windows)
    t_render = time.time() - t0
    y, g = windows[:, 3], windows[:, 4]
    yv = val_windows[:, 3]
    print(f"{len(x)} training windows from {args.fields} fields, rendered and measured in {t_render:.0f} s",
          flush=True)
    if args.refit_gate:
        return refit_gate(torch, args, recipe, x, windows, xv, val_windows)

    # Mean and PCA, quantized as the library reads them.
    mean_bytes, mean_q = bundle_format.quantize(x.mean(axis=0))
    # Covariance in slices: the whole centred set in doubles would not fit in memory.
    cov = np.zeros((recipe.feature_dim, recipe.feature_dim))
    for start in range(0, len(x), 65536):
        xc = x[start:start + 65536].astype(np.float64) - mean_q
        cov += xc.T @ xc
    cov /= len(x)
    evals, evecs = np.linalg.eigh(cov)
    pca = evecs[:, ::-1][:, :BOTTLENECK].T  # 64 x D
    pca *= np.sign(pca[:, :1] + 1e-12)  # a fixed sign per component
    mean_t = torch.tensor(mean_q, dtype=torch.float32)
    xt, xvt = torch.from_numpy(x), torch.from_numpy(xv)

    def project(p_t, xs):
        """Bottleneck values of normalised HoG vectors, slice by slice."""
        with torch.no_grad():
            return torch.cat([(xs[k:k + 65536] - mean_t) @ p_t.T for k in range(0, len(xs), 65536)])

    # Random features and output layer. With --learn-projection the
    # projection starts from the PCA and is trained with the rest: the
    # bundle's projection is any 64 x D matrix, and fitting it to the classes
    # (rather than to the variance) is what lets 64 values tell the digits
    # apart on busy backgrounds.
    proj = torch.tensor(pca.copy(), dtype=torch.float32, requires_grad=args.learn_projection)
    z0 = project(proj, xt[:65536])
    zscale = float(torch.median(torch.linalg.norm(z0, dim=1)))
    signs = rng.random((HIDDEN, BOTTLENECK)) < 0.5
    drawn_signs = signs
    r = torch.tensor(np.where(signs, 1.0, -1.0), dtype=torch.float32)
    # With --learn-signs the bundle's one bit per weight is a trained value:
    # latent weights start at the drawn +-1, the forward pass uses their
    # signs (the shared magnitude stays s) and the gradient goes straight
    # through to the latent weights, which are kept within [-1, 1] so that a
    # sign can always turn back. Without it `signs_of()` is the fixed draw.
    latent = torch.tensor(r.numpy().copy(), requires_grad=True) if args.learn_signs else None

    def signs_of():
        if latent is None:
            return r
        hard = torch.where(latent >= 0, 1.0, -1.0)
        return latent + (hard - latent).detach()
    log_s = torch.tensor(np.log(1.2 / zscale), dtype=torch.float32, requires_grad=True)
    b = torch.tensor(rng.uniform(0, 2 * np.pi, HIDDEN), dtype=torch.float32, requires_grad=True)
    w = torch.zeros((recipe.num_classes, HIDDEN), requires_grad=True)
    c = torch.zeros(recipe.num_classes, requires_grad=True)
    yt = torch.tensor(y, dtype=torch.long)
    n = len(yt)
    gen = torch.Generator().manual_seed(args.seed)

    def targets(idx):
        return torch.nn.functional.one_hot(yt[idx], recipe.num_classes).float()

    # The layouts are scored by the mean confidence over all their characters,
    # and a longer layout (19 digits, day and month) loses to a shorter one
    # placed on its strongest characters unless every character is confident:
    # --positive-weight lifts the characters' own class (not the background's).
    # --class-positive-weights sets that weight for single classes (by name)
    # that the classifier mixes up with others.
    class_weights = json.loads(args.class_positive_weights) if args.class_positive_weights else {}
    pos_weight = None
    if args.positive_weight != 1.0 or class_weights:
        pos_weight = torch.full((recipe.num_classes,), float(args.positive_weight))
        for name, weight in class_weights.items():
            pos_weight[recipe.class_of(name)] = float(weight)
        pos_weight[recipe.num_classes - 1] = 1.0

    def loss_of(logits, idx):
        return (torch.nn.functional.binary_cross_entropy_with_logits(
                    logits, targets(idx), pos_weight=pos_weight)
                + args.l2 * (w ** 2).sum() / n)

    def with_signs(params, rate=1.0):
        """`params` (a list of tensors or of groups) and, with --learn-signs,
        the latent signs at --signs-lr times `rate`."""
        if latent is None:
            return params
        groups = params if isinstance(params[0], dict) else [{"params": params}]
        return groups + [{"params": [latent], "lr": args.signs_lr * rate}]

    def fit(params, epochs, lr, batch_logits, label, cosine=True):
        """Adam over `epochs` passes, the rate falling on a cosine (or fixed)."""
        opt = torch.optim.Adam(params, lr=lr)
        base = [group["lr"] for group in opt.param_groups]
        for epoch in range(epochs):
            perm = torch.randperm(n, generator=gen)
            total = 0.0
            for start in range(0, n, args.batch):
                idx = perm[start:start + args.batch]
                loss = loss_of(batch_logits(idx), idx)
                opt.zero_grad()
                loss.backward()
                opt.step()
                if latent is not None:
                    with torch.no_grad():
                        latent.clamp_(-1.0, 1.0)
                total += float(loss) * len(idx)
            for group, lr0 in zip(opt.param_groups, base):
                if cosine:
                    group["lr"] = lr0 * 0.5 * (1 + np.cos(np.pi * (epoch + 1) / epochs))
            trained = latent is not None and any(latent is q for grp in opt.param_groups
                                                 for q in grp["params"])
            flips = f", {sign_flips()} signs turned" if trained else ""
            print(f"{label} epoch {epoch}: loss {total / n:.4f}{flips} ({time.time() - t1:.0f} s)",
                  flush=True)

    def sign_flips():
        return int(((latent.detach() >= 0).numpy() != drawn_signs).sum())

    def window_accuracy(p_t, s_t, b_t, w_t, c_t):
        with torch.no_grad():
            h = approx_cos_torch(torch, torch.addmm(b_t, project(p_t, xvt) * s_t, signs_of().T))
            return float(((h @ w_t.T + c_t).argmax(dim=1).numpy() == yv).mean())

    cos = approx_cos_function(torch)
    t1 = time.time()
    if args.learn_projection:
        def joint_logits(idx):
            zb = (xt[idx] - mean_t) @ proj.T
            return cos(torch.addmm(b, zb * torch.exp(log_s), signs_of().T)) @ w.T + c
        fit(with_signs([{"params": [log_s, b, w, c]}, {"params": [proj], "lr": args.projection_lr}]),
            args.epochs, args.lr, joint_logits, "joint")
        print(f"window accuracy, float: {window_accuracy(proj, torch.exp(log_s), b, w, c):.4f}",
              flush=True)
    pca_bytes, pca_q = bundle_format.quantize(proj.detach().numpy())
    pca_q = pca_q.reshape(BOTTLENECK, recipe.feature_dim)
    proj_q = torch.tensor(pca_q)
    zt = project(proj_q, xt)

    def hidden_logits(idx):
        return cos(torch.addmm(b, zt[idx] * torch.exp(log_s), signs_of().T)) @ w.T + c

    # On the quantized projection: the whole classifier (PCA) or, after the
    # joint fit, the random features again so that they absorb its rounding.
    if args.learn_projection:
        print(f"window accuracy, projection quantized: "
              f"{window_accuracy(proj_q, torch.exp(log_s), b, w, c):.4f}", flush=True)
        fit(with_signs([log_s, b, w, c], 0.3), args.requant_epochs, args.lr * 0.3, hidden_logits,
            "requant")
    else:
        fit(with_signs([log_s, b, w, c]), args.epochs, args.lr, hidden_logits, "epoch")
    if latent is not None:
        # The trained signs are the ones written (and the output refitted on).
        signs = (latent.detach() >= 0).numpy()
    s = float(torch.exp(log_s))
    bias_bytes, b_q = bundle_format.quantize(b.detach().numpy())
    matrix_bytes = bundle_format.bitpack(s, signs)
    s32 = np.float32(s)
    rq = np.where(signs, s32, -s32).astype(np.float32)
    zv = project(proj_q, xvt).numpy()

    def hidden(zz):
        return approx_cos_numpy((zz @ rq.T + b_q).astype(np.float32))

    # Refit the output on the quantized hidden layer (computed batch by
    # batch: all of it would not fit in memory), then quantize it.
    rq_t, bq_t = torch.tensor(rq), torch.tensor(b_q)

    def output_logits(idx):
        with torch.no_grad():
            hq = approx_cos_torch(torch, torch.addmm(bq_t, zt[idx], rq_t.T))
        return hq @ w.T + c
    fit([w, c], OUTPUT_EPOCHS, args.lr * 0.3, output_logits, "output", cosine=False)
    w_bytes, w_q = bundle_format.quantize(w.detach().numpy())
    # The loss makes each class's sigmoid a probability over all windows, most
    # of them background; the layout fit wants every character cell to look
    # like some character, and a longer layout loses to a shorter one placed
    # on its stronger cells when one cell is unsure. Raising the characters'
    # scores by one constant lifts the unsure cells far more than the sure
    # ones or the background (the sigmoid is steepest in the middle); the
    # confidence threshold an app applies moves up with it.
    shifted = c.detach().numpy().copy()
    shifted[:recipe.num_classes - 1] += args.character_score_shift
    c_bytes, c_q = bundle_format.quantize(shifted)
    w_q = w_q.reshape(recipe.num_classes, HIDDEN)

    fg_bytes, fg_q, gate_scale = fit_gate(torch, args, xt, g, xv, val_windows, gen)
    t_train = time.time() - t1

    # Window scores of the written model on held-out windows.
    scores = hidden(zv) @ w_q.T + c_q
    acc = float((scores.argmax(axis=1) == yv).mean())
    gate_fg, gate_bg, by_class = gate_pass_rates(recipe, fg_q, xv, val_windows)
    print(f"held-out windows: accuracy {acc:.4f}; magnitude {s:.4f}", flush=True)
    print_gate(gate_fg, gate_bg, by_class)
    # Times vary from run to run: they are printed, not recorded, so that the
    # same seed gives the same files.
    print(f"rendering {t_render:.0f} s, training {t_train:.0f} s", flush=True)

    entries = [(recipe.param_entry, bundle_format.param_text(recipe.params).encode())]
    for key, content in (("mean", mean_bytes), ("pca", pca_bytes), ("rff_bias", bias_bytes),
                         ("rff_matrix", matrix_bytes), ("svm_weights", w_bytes),
                         ("svm_bias", c_bytes), ("foreground", fg_bytes)):
        entries.append((recipe.entries[key], content))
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
        "batch": args.batch,
        "threads": args.threads,
        "learned_projection": bool(args.learn_projection),
        "learning_rates": {"classifier": args.lr, "projection": args.projection_lr}
        if args.learn_projection else {"classifier": args.lr},
        "requant_epochs": args.requant_epochs if args.learn_projection else 0,
        "validation_window_accuracy": round(acc, 4),
        "rff_magnitude": s,
        "entry_sizes": {name: len(content) for name, content in entries},
        "tools": tool_versions(),
    }
    record.update(gate_record(args, gate_fg, gate_bg, by_class, gate_scale))
    if cycle:
        record["training_field_cycle"] = cycle
    if args.positive_weight != 1.0:
        record["positive_weight"] = args.positive_weight
    if class_weights:
        record["class_positive_weights"] = class_weights
    if args.learn_signs:
        record["learned_signs"] = {"learning_rate": args.signs_lr,
                                   "turned_from_the_random_draw": sign_flips()}
    if args.character_score_shift:
        record["character_score_shift"] = args.character_score_shift
    if args.digit_cross:
        record["digit_windows"] = "centre, the four one step away, one random within two steps"
    write_model(args, entries, record)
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
    p.add_argument("--positive-weight", type=float, default=1.0,
                   help="weight of a character window's own class in the loss (1: plain)")
    p.add_argument("--gate-margin", type=float, default=0.0)
    p.add_argument("--gate-recall", type=float, default=0.0,
                   help="scale the gate so that this share of the validation character "
                   "windows passes (0: as fitted)")
    p.add_argument("--gate-class-recall", type=float, default=0.0,
                   help="scale the gate so that this share of every class's validation "
                   "character windows passes, separators included (0: not per class)")
    p.add_argument("--class-positive-weights",
                   help='own-class weights of single classes as JSON, e.g. \'{"3": 3}\' '
                   '(default: --positive-weight for all)')
    p.add_argument("--digit-cross", action="store_true",
                   help="a digit's training windows: its centre, the four one step away "
                   "and one random within two steps (default: centre and five random)")
    p.add_argument("--refit-gate", metavar="DIR",
                   help="refit only the gate of the model in DIR (its bundle and record, "
                   "trained with the same options but the gate's) on this run's windows")
    p.add_argument("--character-score-shift", type=float, default=0.0,
                   help="added to the output bias of every character class (not the "
                   "non-character class) after training, chosen on the validation fields "
                   "(default 0)")
    p.add_argument("--threads", type=int, default=4,
                   help="rendering processes and torch threads (the sums' order depends on it)")
    p.add_argument("--field-cycle", help='overrides of the training fields as a JSON list: field k '
                   'takes entry k mod its length, e.g. \'[{}, {"count": 19}]\' (default: none)')
    p.add_argument("--cache", help="directory keeping the rendered windows' features")
    p.add_argument("--learn-projection", action="store_true",
                   help="train the projection with the classifier, from the PCA")
    p.add_argument("--projection-lr", type=float, default=0.002)
    p.add_argument("--learn-signs", action="store_true",
                   help="train the hidden matrix's signs (from the random draw, straight "
                   "through) with the magnitude, the phases and the output")
    p.add_argument("--signs-lr", type=float, default=0.01,
                   help="learning rate of the latent signs (within [-1, 1]; default 0.01)")
    p.add_argument("--requant-epochs", type=int, default=2,
                   help="passes that refit the random features on the quantized projection")
    train(p.parse_args())


if __name__ == "__main__":
    main()
