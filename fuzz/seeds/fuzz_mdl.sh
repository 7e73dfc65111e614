#!/usr/bin/env bash
# Seeds for fuzz_mdl: a tiny model with a single and a grouped skin, a simple
# and a grouped frame, and one of each on-seam case.
set -euo pipefail
out=${1:?seed folder}
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def mdl(grouped):
    w, h, nv = 8, 4, 4
    b = b"IDPO" + struct.pack("<i", 6) + struct.pack("<3f", .5, 2, 1) + struct.pack("<3f", 1, -3, .25)
    b += struct.pack("<f3f", 10, 0, 0, 0)
    b += struct.pack("<9i", 2 if grouped else 1, w, h, nv, 2, 2 if grouped else 1, 0, 0, 0)
    b += struct.pack("<i", 0) + bytes(range(32))
    if grouped:
        b += struct.pack("<ii2f", 1, 2, .1, .2) + bytes([7]) * 32 + bytes([9]) * 32
    for st in ((0, 0, 0), (0, 2, 0), (0, 2, 2), (1, 1, 3)):
        b += struct.pack("<3i", *st)
    b += struct.pack("<4i", 1, 0, 1, 2) + struct.pack("<4i", 0, 1, 2, 3)
    def frame(name, k):
        return bytes(8) + name.ljust(16, b"\0") + b"".join(bytes([j, k, j + k, 0]) for j in range(nv))
    b += struct.pack("<i", 0) + frame(b"stand1", 0)
    if grouped:
        b += struct.pack("<ii", 1, 2) + bytes(8) + struct.pack("<2f", .1, .2) + frame(b"run1", 1) + frame(b"run2", 2)
    return b
open(out + "/simple.mdl", "wb").write(mdl(False))
open(out + "/grouped.mdl", "wb").write(mdl(True))
PY
