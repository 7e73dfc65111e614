#!/usr/bin/env bash
# Seeds for fuzz_ppm: small pictures written by picture_seeds.py.
set -euo pipefail
exec python3 "$(dirname "$0")/picture_seeds.py" fuzz_ppm "${1:?seed folder}"
