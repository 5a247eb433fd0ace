"""The model bundle's encodings: quantized and bit-packed arrays, the
parameter text and the serialized bundle the apps pass in."""
import struct

import numpy as np


def quantize(values):
    """8-bit codes: value = minimum + step / 2 + step * code.

    Returns (encoded bytes, the values the library will read back)."""
    v = np.asarray(values, np.float64).ravel()
    lo, hi = float(v.min()), float(v.max())
    step = (hi - lo) / 255.0 if hi > lo else 1.0
    codes = np.clip(np.round((v - lo) / step), 0, 255).astype(np.uint8)
    minimum = np.float32(lo - step / 2.0)
    step32 = np.float32(step)
    first = np.float32(np.float64(minimum) + np.float64(step32) / 2.0)
    decoded = (first + step32 * codes.astype(np.float32)).astype(np.float32)
    return struct.pack("<ff", minimum, step32) + codes.tobytes(), decoded


def bitpack(magnitude, positive):
    """float32 magnitude, then one bit per weight, most significant first."""
    bits = np.packbits(np.asarray(positive, bool).ravel(), bitorder="big")
    return struct.pack("<f", np.float32(magnitude)) + bits.tobytes()


def param_text(groups):
    """One "key: value" line per key, a blank line between groups."""
    return "\n".join("".join(f"{k}: {v}\n" for k, v in group) for group in groups)


def serialize_bundle(entries):
    """entries: list of (name, bytes). count, padded names, sizes, padded contents."""
    def pad(b):
        return b + b"\0" * ((4 - len(b) % 4) % 4)
    out = struct.pack("<I", len(entries))
    for name, _ in entries:
        out += pad(name.encode() + b"\0")
    for _, content in entries:
        out += struct.pack("<I", len(content))
    for _, content in entries:
        out += pad(content)
    return out


def parse_bundle(data):
    """The (name, bytes) entries of a serialized bundle."""
    count, = struct.unpack_from("<I", data, 0)
    pos, names = 4, []
    for _ in range(count):
        end = data.index(b"\0", pos)
        names.append(data[pos:end].decode())
        pos = end + 1 + (4 - (end + 1 - pos) % 4) % 4
    sizes = struct.unpack_from(f"<{count}I", data, pos)
    pos += 4 * count
    entries = []
    for name, size in zip(names, sizes):
        entries.append((name, bytes(data[pos:pos + size])))
        pos += size + (4 - size % 4) % 4
    if pos != len(data):
        raise ValueError("bundle of unexpected length")
    return entries
