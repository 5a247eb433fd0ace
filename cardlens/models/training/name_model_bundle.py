"""The cardholder-name model bundle: "params_chname.txt", the language-model
trie and the name network's 14 arrays, and the check that the library's
network computes on them what the trainer's integer forward pass computes;
names read from fields through a bundle by the library's recognizer."""
import os
import subprocess
import tempfile

import numpy as np

import bundle_format
import field_renderer
import name_fields
import name_network

PARAM_ENTRY = "params_chname.txt"
TRIE_ENTRY = "chname_lm.trie"
BIAS_ENTRIES = [f"data_Network_{k}Conv_convolution_Fold_bias.dat" for k in range(1, 7)] + [
    "data_Network_7Conv_convolution_bias.dat"]
WEIGHT_ENTRIES = [f"data_Network_{k}Conv_mul_fold.dat" for k in range(1, 7)] + [
    "data_Network_7Conv_weights.dat"]

# Geometry (pixels of the field, grid cells of the network's output) and
# decoding. The recognizer places a blank between words where two character
# peaks are more than max_char_spacing apart (names are set at 10.5 to 14
# pixels a character, so a word gap is 21 to 28 pixels). A window of 24
# pixels fills such a gap with one blank and ends the search only at a gap of
# 84 pixels, so that a stray peak before the name does not cut it off; the
# low peak threshold keeps faint letters (dots, thin strokes) as positions.
GEOMETRY = [
    ("is_name_classification", 1),
    ("window_size", "24 24"),
    ("sample_step", "2 2"),
    ("sigmoid_alpha", "1.0000"),
    ("foreground_thresh", "0.50"),
    ("min_line_length", 100),
]
LINES = [
    ("num_best_lines", 2), ("num_trials_min", 20), ("num_trials_max", 60),
    ("max_data_trials", 100), ("thresh_line_generation", "1.0000"),
    ("thresh_inlier", "1.5000"), ("thresh_x_dist", "-1000"),
    ("text_line_finder_nms_window_width", 19), ("text_line_finder_nms_threshold", "8.0000"),
    ("max_vertical_distance_from_first_text_line", 3),
]
CHARACTERS = [
    ("min_char_spacing", 7), ("max_char_spacing", 18),
    ("char_finder_nms_window_width", 5), ("char_finder_nms_threshold", "0.3000"),
]
DECODING = {
    "decoding_weight_character_score": 1.0,
    "decoding_weight_lm_cost": 0.5,
    "decoding_weight_spaces_before_name": 0.0,
    "decoding_weight_chars_in_name": 0.0,
    "decoding_weight_spaces_after_name": 0.0,
    "decoding_weight_internal_spaces": 0.0,
}
CONFIDENCE = [
    ("confidence_weight_mean_all_chars", "1.0000"),
    ("confidence_weight_min_non_space_chars", "1.0000"),
    ("confidence_weight_decoding_score", "0.0500"),
    ("confidence_bias", "0.0000"),
]


def param_text(decoding=None):
    d = dict(DECODING)
    d.update(decoding or {})
    return bundle_format.param_text([
        GEOMETRY, LINES, CHARACTERS, [(k, f"{v:.4f}") for k, v in d.items()], CONFIDENCE,
        [("trie_language_model_file", TRIE_ENTRY)]])


def entries(biases, weights, trie, decoding=None):
    out = [(PARAM_ENTRY, param_text(decoding).encode()), (TRIE_ENTRY, trie)]
    out += [(n, b.astype("<i4").tobytes()) for n, b in zip(BIAS_ENTRIES, biases)]
    out += [(n, w.astype(np.uint8).tobytes()) for n, w in zip(WEIGHT_ENTRIES, weights)]
    return out


def library_planes(tools, bundle_path, fields):
    """The library's raw network output per field, (19, 177, 29) uint8."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "fields"), os.path.join(tmp, "planes")
        with open(src, "wb") as f:
            f.write(b"".join(field_renderer.to_planar(fl) for fl in fields))
        subprocess.run([os.path.join(tools, "cardlens_read_names"), "planes", bundle_path, src, dst],
                       check=True)
        raw = np.fromfile(dst, np.uint8)
    return raw.reshape(len(fields), 19, 177, 29)


def check_against_library(tools, bundle_path, biases, weights, seeds):
    """Compares the library's class planes with the integer forward pass on
    rendered fields; returns (fields, differing output bytes, largest difference)."""
    fields = [name_fields.render_name_field(s)[0] for s in seeds]
    lib = library_planes(tools, bundle_path, fields)
    differing = 0
    largest = 0
    for f, planes in zip(fields, lib):
        ref = name_network.exact_forward(biases, weights, f)
        d = np.abs(ref.astype(np.int32) - planes.astype(np.int32))
        differing += int((d > 0).sum())
        largest = max(largest, int(d.max()))
    return len(fields), differing, largest


def write_bundle(path, biases, weights, trie, decoding=None):
    with open(path, "wb") as f:
        f.write(bundle_format.serialize_bundle(
            entries(biases, weights, trie, decoding)))


def read_names(tools, bundle_path, fields, expected=None):
    """(code, match code, score, recognised name, matched name) per planar field."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "fields")
        with open(path, "wb") as f:
            f.write(b"".join(fields))
        cmd = [os.path.join(tools, "cardlens_read_names"), "names", bundle_path, path]
        if expected is not None:
            with open(os.path.join(tmp, "expected"), "w") as f:
                f.write("".join(e + "\n" for e in expected))
            cmd.append(os.path.join(tmp, "expected"))
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.split("\n")[:len(fields)]:
        code, match, score, name, matched = line.split("\t")
        rows.append((int(code), int(match), float(score), name, matched))
    return rows
