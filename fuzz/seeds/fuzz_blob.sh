#!/usr/bin/env bash
# Seeds for fuzz_blob: small archives written by archive_seeds.py.
set -euo pipefail
exec python3 "$(dirname "$0")/archive_seeds.py" fuzz_blob "${1:?seed folder}"
