#!/usr/bin/env bash
# Seeds for fuzz_doom_bsp: the map seeds (small rooms whose BSP lumps are
# zeros, which are refused, and freedoom2's MAP01 with its real tree).
set -euo pipefail
exec python3 "$(dirname "$0")/map_seeds.py" "${1:?seed folder}"
