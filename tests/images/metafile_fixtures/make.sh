#!/bin/sh
# Makes the metafile fixtures again and the peers' renderings kept beside
# them (the tests need neither program). Needs inkscape, libwmf-bin (wmf2gd),
# libemf-dev and g++:
#   apt-get install -y --no-install-recommends inkscape libwmf-bin libemf-dev \
#     fonts-urw-base35
# Run from anywhere; writes into this folder.
#
#   NAME.svg  -> NAME.emf, NAME.wmf       Inkscape's EMF and WMF export
#   NAME.emf  -> NAME.emf.png             Inkscape's rendering at 96 dpi
#   NAME.wmf  -> NAME.wmf.png             libwmf's wmf2gd rendering (needs
#                                         fonts-urw-base35 for text)
#   NAME.wmf  -> NAME.wmf.inkscape.png    Inkscape's rendering
#   NAME.svg  -> NAME.svg.png             Inkscape's rendering of the drawing
#   emf_draw.cpp -> emf_paths.emf         libEMF's drawing calls
set -e
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inkscape's own settings, kept apart from the user's: text is exported as
# text records (ExtTextOut with its font), not as the glyphs' outlines.
mkdir -p "$work/config/inkscape"
cat > "$work/config/inkscape/preferences.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<inkscape version="1" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape">
  <group id="extensions"
     org.inkscape.output.emf.textToPath="false"
     org.inkscape.output.wmf.textToPath="false" />
</inkscape>
XML
export XDG_CONFIG_HOME="$work/config"

for svg in *.svg; do
  name=${svg%.svg}
  inkscape "$name.svg" --export-type=emf --export-filename="$name.emf" 2>/dev/null
  inkscape "$name.svg" --export-type=wmf --export-filename="$name.wmf" 2>/dev/null
done

g++ -O1 -o "$work/emf_draw" emf_draw.cpp -lEMF
(cd "$work" && ./emf_draw)
cp "$work/emf_paths.emf" .

# The source drawings as Inkscape draws them: where the peers disagree on
# text placement, the drawing decides.
for f in *.svg; do
  inkscape "$f" --export-type=png --export-filename="$f.png" 2>/dev/null
done
for f in *.emf; do
  inkscape "$f" --export-type=png --export-filename="$f.png" 2>/dev/null
done
# wmf2gd draws at 72 dpi by default; it is asked for the size the placeable
# header gives at 96 dpi (the box and units per inch at offsets 6 to 15).
for f in *.wmf; do
  set -- $(od -An -t d2 -j 6 -N 10 "$f")
  w=$(( (($3 - $1) * 96 + $5 / 2) / $5 ))
  h=$(( (($4 - $2) * 96 + $5 / 2) / $5 ))
  wmf2gd -t png --maxwidth=$w --maxheight=$h --maxsize -o "$f.png" "$f" >/dev/null 2>&1
  # Inkscape's reading of the same WMF, a second opinion beside libwmf's.
  inkscape "$f" --export-type=png --export-filename="$f.inkscape.png" 2>/dev/null
done
