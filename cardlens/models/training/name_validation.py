"""Whole validation names read by the library's recognizer from a trained
name network: the validation fields of the development words (seeds from
1 000 000, read with a language model built without those words, as
held-out names are read with one that never saw theirs) and the pseudo-word
validation fields (seeds from 3 000 000: letters read out of any word's
context). Exact names without and with the expected name, per
language-model weight. The held-out sets are never read here.

  /usr/bin/python3 name_validation.py --build BUILD NETWORK.pt [NETWORK.pt ...]
"""
import argparse
import os
import sys
import tempfile
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import field_renderer  # noqa: E402
import name_fields  # noqa: E402
import name_language_model  # noqa: E402
import name_model_bundle  # noqa: E402
import name_network  # noqa: E402
import name_vocabulary  # noqa: E402
import train_name_model  # noqa: E402

FIELDS = 600
# Set name, first seed, word pool.
SETS = (("validation", train_name_model.VALIDATION_SEED, "dev"),
        ("pseudo-word validation", train_name_model.PSEUDO_VALIDATION_SEED,
         name_vocabulary.PSEUDO_POOL))


def _planar(job):
    seed, pool = job
    field, name, _, _ = name_fields.render_name_field(seed, pool=pool)
    return field_renderer.to_planar(field), name


def render_sets(processes, count=FIELDS):
    """{set name: (planar fields, names)}."""
    out = {}
    with Pool(processes) as pool:
        for set_name, first, word_pool in SETS:
            rows = pool.map(_planar, [(s, word_pool) for s in range(first, first + count)],
                            chunksize=16)
            out[set_name] = ([r[0] for r in rows], [r[1] for r in rows])
    return out


def tuning_trie(tools, seed):
    """The language model of the training words without the development words."""
    trie, _ = name_language_model.write_trie(
        tools, name_language_model.training_names(seed, pool="train_without_dev"))
    return trie


def exact_names(tools, network_path, sets, trie, lm_weights, output_offsets=None):
    """{(set name, language-model weight): (exact without, exact with the expected name)};
    `output_offsets` as name_network.offset_output_bias takes them."""
    biases, weights = name_network.load_network(network_path).arrays()
    biases = name_network.offset_output_bias(biases, output_offsets or {})
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        bundle = os.path.join(tmp, "chname_model.bundle")
        for w in lm_weights:
            name_model_bundle.write_bundle(bundle, biases, weights, trie,
                                         {"decoding_weight_lm_cost": w})
            for set_name, (planar, truths) in sets.items():
                plain = name_model_bundle.read_names(tools, bundle, planar)
                guided = name_model_bundle.read_names(tools, bundle, planar, truths)
                out[(set_name, w)] = tuple(
                    sum(r[0] == 1 and r[3] == t for r, t in zip(reads, truths))
                    for reads in (plain, guided))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", required=True)
    p.add_argument("--seed", type=int, default=13)
    p.add_argument("--processes", type=int, default=2)
    p.add_argument("--lm-weights", default="0.5",
                   help="comma-separated language-model weights to read with")
    p.add_argument("networks", nargs="+")
    args = p.parse_args()
    tools = os.path.join(args.build, "cardlens")
    lm_weights = [float(w) for w in args.lm_weights.split(",")]
    sets = render_sets(args.processes)
    trie = tuning_trie(tools, args.seed)
    for path in args.networks:
        counts = exact_names(tools, path, sets, trie, lm_weights)
        for (set_name, w), (plain, guided) in sorted(counts.items()):
            print(f"{path}\t{set_name}\tlm {w}\t{plain}/{FIELDS} without\t{guided}/{FIELDS} with "
                  "the expected name", flush=True)


if __name__ == "__main__":
    main()
