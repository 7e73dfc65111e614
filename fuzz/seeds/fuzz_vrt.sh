#!/usr/bin/env bash
# Seeds for fuzz_vrt: a list, a strip and a fan of five records.
set -euo pipefail
out=${1:?seed folder}
rec() { printf '\x00\x00\x80\x3f\x00\x00\x00\x40\x00\x00\x40\x40'; printf '\x00%.0s' $(seq 12); printf '\x00\x00\x00\x3f\x00\x00\x80\x3e'; }
for t in 4 5 6; do
  { printf 'VRT\0'; printf "\\x0$t\\x00\\x00\\x00"; for i in 1 2 3 4 5; do rec; done; } > "$out/type$t.vrt"
done
