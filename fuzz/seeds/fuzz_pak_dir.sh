#!/usr/bin/env bash
# Seeds for fuzz_pak_dir: small archives written by archive_seeds.py.
set -euo pipefail
exec python3 "$(dirname "$0")/archive_seeds.py" fuzz_pak_dir "${1:?seed folder}"
