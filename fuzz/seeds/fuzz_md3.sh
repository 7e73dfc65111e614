#!/usr/bin/env bash
# Seeds for fuzz_md3: the smallest MD3 models of OpenArena's pak0.pk3 (a
# player's head among them), when openarena-data is installed.
set -euo pipefail
out=${1:?seed folder}
pk3=/usr/share/games/openarena/baseoa/pak0.pk3
[ -f "$pk3" ] || exit 0
python3 - "$pk3" "$out" <<'PY'
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
md3 = sorted((i for i in z.infolist() if i.filename.lower().endswith(".md3")), key=lambda i: i.file_size)
for k, i in enumerate(md3[:6] + [i for i in md3 if i.filename.endswith("sarge/head.md3")]):
    open(os.path.join(sys.argv[2], "seed%d.md3" % k), "wb").write(z.read(i))
PY
