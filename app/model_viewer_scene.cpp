// The viewer's scene: the engine's scene plus the sky dome strip, drawn
// once a sky texture is set.
#include <cmath>

#include "app/main_window.h"

namespace kestrane {

// Builds the dome as one triangle strip of 10 bands by 16 columns, two vertices each, which makes
// the 320 reserved. Ring r sits at polar angle 18 degrees times r, so r = 0 is the top at y = 7000
// and r = 10 the bottom at y = -3000, with a horizontal radius of 10000 times the sine of that
// angle. Column 15 returns to angle 0 to close the ring, and its tu of -2 wraps the texture twice
// around.
std::vector<D3DLVERTEX> BuildSkyDome() {
  std::vector<D3DLVERTEX> v;
  v.reserve(320);
  const double deg = 3.14159265358979323846 / 180.0;
  for (int b = 0; b < 10; ++b)
    for (int j = 0; j < 16; ++j)
      for (int r = b; r <= b + 1; ++r) {
        const int column = j == 15 ? 0 : j;  // the seam repeats column 0's position
        const double phi = 18.0 * r * deg, theta = 24.0 * column * deg;
        D3DLVERTEX p{};
        p.x = static_cast<float>(10000 * std::sin(phi) * std::sin(theta));
        p.y = static_cast<float>(2000 + 5000 * std::cos(phi));
        p.z = static_cast<float>(10000 * std::sin(phi) * std::cos(theta));
        p.color = 0x00FFFFFF;
        p.specular = 0;
        p.tu = -2.0f * j / 15.0f;
        p.tv = r / 10.0f;
        v.push_back(p);
      }
  return v;
}

TModelViewerScene::TModelViewerScene(TDXDraw* dxdraw) : TD3DScene(dxdraw), SkyVertices(BuildSkyDome()) {}

void TModelViewerScene::DrawObjects() {
  TD3DScene::DrawObjects();
  // The sky is drawn only once both a texture name and a loaded texture exist.
  if (SkyTextureName.empty() || !SkyTexture) return;
  IDirect3DDevice7* dev = DXDraw ? DXDraw->D3DDevice7() : nullptr;
  if (!dev) return;
  // Culling is off so the dome's faces show from inside.
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev->SetTexture(0, SkyTexture);
  dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_LVERTEX, SkyVertices.data(), static_cast<uint32_t>(SkyVertices.size()),
                     0);
}

}  // namespace kestrane
