#!/usr/bin/env bash
# Seeds for fuzz_emf: the EMF fixtures of the metafile tests.
set -euo pipefail
cp "$(dirname "$0")"/../../tests/images/metafile_fixtures/*.emf "${1:?seed folder}/"
