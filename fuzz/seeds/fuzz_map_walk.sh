#!/usr/bin/env bash
# Seeds for fuzz_map_walk: the map seeds of fuzz_doom_map (rooms, a pillar,
# steps, the Hexen layout and freedoom2's MAP01 as a small PWAD).
set -euo pipefail
exec python3 "$(dirname "$0")/map_seeds.py" "${1:?seed folder}"
