#!/usr/bin/env bash
# Seeds for fuzz_doom_picture: small archives written by archive_seeds.py.
set -euo pipefail
exec python3 "$(dirname "$0")/archive_seeds.py" fuzz_doom_picture "${1:?seed folder}"
