"""The cardholder-name section of the model report: held-out name fields
(name_fields.NAME_SETS: seeds and names no trainer used) read by the
library's recognizer (cardlens_read_names) without and with the expected
name."""
import collections

import field_renderer as fr
import name_fields
import name_model_bundle

MISREAD_SHOWN = 80


def _name_job(job):
    seed, overrides = job
    field, name, _, recipe = name_fields.render_name_field(seed, **overrides)
    return fr.to_planar(field), name, recipe


def _rate(ok, n):
    return f"{ok}/{n} ({100.0 * ok / n:.1f}%)" if n else "-"


def name_section(tools, bundle, pool):
    jobs, sets = [], []
    for set_name, first, overrides, _, n_report in name_fields.NAME_SETS:
        jobs += [(first + k, overrides) for k in range(n_report)]
        sets += [set_name] * n_report
    rendered = pool.map(_name_job, jobs, chunksize=16)
    planar = [r[0] for r in rendered]
    truths = [r[1] for r in rendered]
    plain = name_model_bundle.read_names(tools, bundle, planar)
    guided = name_model_bundle.read_names(tools, bundle, planar, truths)
    by = collections.defaultdict(lambda: [0, 0, 0])
    misread = []
    for set_name, (_, truth, recipe), p, g in zip(sets, rendered, plain, guided):
        ok_p = p[0] == 1 and p[3] == truth
        ok_g = g[0] == 1 and g[3] == truth
        for key in ((set_name, "all"), (set_name, recipe["style"])):
            by[key][0] += ok_p
            by[key][1] += ok_g
            by[key][2] += 1
        if not (ok_p and ok_g):
            misread.append(f"- {set_name}, {recipe['seed']}, {fr.font_name(recipe['font'])}, "
                           f"{recipe['style']}: {truth} -> {p[3] or '-'} ({p[0]}); "
                           f"with it expected -> {g[3] or '-'} ({g[0]})")
    lines = ["## Cardholder names (chname_model.bundle)\n",
             f"{len(jobs)} held-out name fields (seeds from 5 000 000, names of words the "
             "trainer and the language model never saw), colour, read by "
             "`CardHolderNameRecognizer` without and with the expected name.\n",
             "| set | style | exact | exact with the expected name |", "|---|---|---|---|"]
    for key in sorted(by):
        ok_p, ok_g, n = by[key]
        lines.append(f"| {key[0]} | {key[1]} | {_rate(ok_p, n)} | {_rate(ok_g, n)} |")
    shown = misread[:MISREAD_SHOWN]
    lines.append(f"\nMisread names, {len(shown)} of {len(misread)} (set, seed, font, style: truth "
                 "-> read (code); with the expected name):\n")
    lines += shown
    return "\n".join(lines) + "\n"
