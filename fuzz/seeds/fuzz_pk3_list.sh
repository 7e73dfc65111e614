#!/usr/bin/env bash
# Seeds for fuzz_pk3_list: small zips with stored and deflated entries, a
# folder, a name that tries to leave the archive and one with a drive.
set -euo pipefail
out=${1:?seed folder}
python3 - "$out" <<'PY'
import sys, zipfile, os
out = sys.argv[1]
with zipfile.ZipFile(os.path.join(out, "small.pk3"), "w") as z:
    z.writestr("models/", b"")
    z.writestr("models/a.md3", b"IDP3" + bytes(200), compress_type=zipfile.ZIP_STORED)
    z.writestr("textures/b.tga", bytes(4000), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("../evil.txt", b"x")
    z.writestr("c:/drive.txt", b"y")
PY
