#!/usr/bin/env bash
# Seeds for fuzz_wmf: the WMF fixtures of the metafile tests.
set -euo pipefail
cp "$(dirname "$0")"/../../tests/images/metafile_fixtures/*.wmf "${1:?seed folder}/"
