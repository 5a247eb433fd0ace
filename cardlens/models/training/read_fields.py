"""Runs the library's recognizers over rendered fields (cardlens_read_fields)."""
import os
import subprocess
import tempfile


def read_fields(tools, kind, bundle, field_shape, planar_fields, year=None):
    """Returns one (code, text, confidence...) tuple per field."""
    rows, cols = field_shape
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "fields")
        with open(path, "wb") as f:
            f.write(b"".join(planar_fields))
        cmd = [os.path.join(tools, "cardlens_read_fields"), kind, bundle, str(rows), str(cols), path]
        if kind == "dates":
            cmd.append(str(year))
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    results = []
    for line in out.splitlines():
        parts = line.split()
        results.append((int(parts[0]), parts[1]) + tuple(float(v) for v in parts[2:]))
    return results
