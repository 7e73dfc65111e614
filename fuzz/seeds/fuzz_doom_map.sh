#!/usr/bin/env bash
# Seeds for fuzz_doom_map: small maps written by map_seeds.py (a square room,
# a room with a pillar, an L-shaped room, two rooms with a step, the Hexen
# layout, a yard under the sky with things and their sprites) and freedoom2's MAP01 taken out as a small PWAD when it is there.
set -euo pipefail
exec python3 "$(dirname "$0")/map_seeds.py" "${1:?seed folder}"
