"""The cardholder-name language model: character n-grams of names, written
as the recognizer's trie entry (by the library's own trie writer, through
cardlens_write_trie).

A node on the path w, u, t from the root holds the cost of label w after
the context t u: -ln P(w | t u), the maximum-likelihood estimate over the
names, in units of its depth's factor. The recognizer backs off to shorter
contexts with a penalty of -ln 0.4 per dropped label, so only seen n-grams
are stored. The names are "b" + name + "e" (the decoder's begin and end
tokens); a label the names never show costs the root's cost.
"""
import math
import os
import subprocess
import tempfile
from collections import Counter

import numpy as np

import name_network
import name_vocabulary

VOCABULARY = list(name_network.ALPHABET) + ["b", "e"]
DEPTH = 4
LM_NAMES = 20000


def training_names(seed, count=LM_NAMES, pool="train"):
    """Names of the training words only (or of another word pool of
    name_vocabulary), drawn as the renderer draws them."""
    rng = np.random.default_rng([0x6c6d, seed])
    return [name_vocabulary.draw_name(rng, pool=pool) for _ in range(count)]


def ngram_costs(names, depth=DEPTH):
    """{path of label ids from the root: cost in nats}; () is the root."""
    ids = {s: i for i, s in enumerate(VOCABULARY)}
    counts = Counter()
    for name in names:
        tokens = [ids["b"]] + [ids[c] for c in name] + [ids["e"]]
        for i in range(len(tokens)):
            for k in range(1, depth + 1):
                if i - k + 1 < 0:
                    break
                counts[tuple(tokens[i - k + 1:i + 1])] += 1
    context_totals = Counter()
    for gram, n in counts.items():
        context_totals[gram[:-1]] += n
    costs = {}
    for gram, n in counts.items():
        path = tuple(reversed(gram))
        costs[path] = -math.log(n / context_totals[gram[:-1]])
    total = context_totals[()]
    costs[()] = math.log(total) + 1.0
    return costs


def description(costs, depth=DEPTH):
    """The text that cardlens_write_trie reads; costs quantized per depth."""
    by_depth = [[c for p, c in costs.items() if len(p) == k] for k in range(depth + 1)]
    factors = [max(max(cs), 1e-3) / 254.0 if cs else 1.0 for cs in by_depth]
    lines = [f"depth {depth}",
             "factors " + " ".join(f"{f:.9g}" for f in factors),
             "vocabulary " + " ".join(s.encode().hex() for s in VOCABULARY)]
    for path in sorted(costs, key=lambda p: (len(p), p)):
        byte = min(254, int(round(costs[path] / factors[len(path)])))
        lines.append(f"node {','.join(map(str, path)) if path else '-'} {byte}")
    return "\n".join(lines) + "\n"


def write_trie(tools, names, depth=DEPTH):
    """The serialized trie entry (bytes) and its node count."""
    costs = ngram_costs(names, depth)
    with tempfile.TemporaryDirectory() as tmp:
        desc = os.path.join(tmp, "trie.txt")
        out = os.path.join(tmp, "trie.bin")
        with open(desc, "w") as f:
            f.write(description(costs, depth))
        subprocess.run([os.path.join(tools, "cardlens_write_trie"), desc, out], check=True)
        with open(out, "rb") as f:
            return f.read(), len(costs)
