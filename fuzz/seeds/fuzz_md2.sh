#!/usr/bin/env bash
# Seeds for fuzz_md2: the real models of assimp-testmodels and a tiny model
# of one triangle and two frames written here.
set -euo pipefail
out=${1:?seed folder}
cp /usr/share/assimp/models/MD2/*.md2 "$out/" 2>/dev/null || true
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
{
  printf 'IDP2'; le32 8; le32 64; le32 64; le32 52; le32 0; le32 3; le32 3; le32 1; le32 0; le32 2
  for o in 68 68 80 92 196 196; do le32 $o; done
  le16 0; le16 0; le16 32; le16 0; le16 0; le16 32            # texture coordinates
  le16 0; le16 1; le16 2; le16 0; le16 1; le16 2              # one triangle
  for f in 1 2; do
    le32 0x3f800000; le32 0x3f800000; le32 0x3f800000       # scale 1
    le32 0; le32 0; le32 0                                  # translate 0
    printf "stand0$f"; printf '\0%.0s' 1 2 3 4 5 6 7 8 9      # 16-byte name
    printf '\x00\x00\x00\x00\x10\x00\x00\x00\x00\x10\x00\x00'
  done
} > "$out/tiny.md2"
