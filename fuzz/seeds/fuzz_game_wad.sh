#!/usr/bin/env bash
# Seeds for fuzz_game_wad: small archives written by archive_seeds.py.
set -euo pipefail
exec python3 "$(dirname "$0")/archive_seeds.py" fuzz_game_wad "${1:?seed folder}"
