#!/usr/bin/env bash
# Seeds for fuzz_player_text: a player's animation.cfg and .skin file, as
# OpenArena ships them when openarena-data is installed, and a small one.
set -euo pipefail
out=${1:?seed folder}
printf 'sex m\n0 30 0 25 // BOTH_DEATH1\n29 1 0 25\n' > "$out/small.cfg"
printf 'h_head,models/players/x/head.tga\ntag_head,\n' > "$out/small.skin"
pk3=/usr/share/games/openarena/baseoa/pak0.pk3
[ -f "$pk3" ] || exit 0
python3 - "$pk3" "$out" <<'PY'
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
for n in z.namelist():
    if n.startswith("models/players/sarge/") and (n.endswith("animation.cfg") or n.endswith("_default.skin")):
        open(os.path.join(sys.argv[2], os.path.basename(n)), "wb").write(z.read(n))
PY
