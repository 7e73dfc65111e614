#!/usr/bin/env bash
# Seeds for fuzz_x: the test cubes of assimp-testmodels (text, binary,
# compressed) and a small text mesh with a quad and a triangle.
set -euo pipefail
out=${1:?seed folder}
cp /usr/share/assimp/models/X/test_cube_*.x "$out/" 2>/dev/null || true
cat > "$out/quad.x" <<'X'
xof 0303txt 0032
Mesh Shape {
 6;
 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 2.0;0.0;0.0;, 2.0;1.0;0.5;;
 2;
 4;0,1,2,3;, 3;1,4,5;;
 MeshTextureCoords { 6; 0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;, 0.25;0.5;, 0.75;0.125;; }
}
X
