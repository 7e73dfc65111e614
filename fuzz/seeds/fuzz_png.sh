#!/usr/bin/env bash
# Seeds for fuzz_png: small pictures written by picture_seeds.py.
set -euo pipefail
exec python3 "$(dirname "$0")/picture_seeds.py" fuzz_png "${1:?seed folder}"
