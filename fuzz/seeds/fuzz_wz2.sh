#!/usr/bin/env bash
# Seeds for fuzz_wz2: small pictures written by picture_seeds.py.
set -euo pipefail
exec python3 "$(dirname "$0")/picture_seeds.py" fuzz_wz2 "${1:?seed folder}"
