// Pixels from the real OpenGL device, offscreen (EGL surfaceless, no display):
// the device's fixed-pipeline stand-in, and the viewer's scene with the
// sydney model of assimp-testmodels.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/graphic.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "images/picture_formats.h"
#include "models/model.h"
#include "platform/gl/egl_surface.h"
#include "scene/polygon.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
using testing::TestClock;

struct RGB {
  int r, g, b;
};

RGB At(const std::vector<uint8_t>& px, int w, int x, int y) {
  const uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
  return {p[0], p[1], p[2]};
}

bool Near(RGB a, RGB b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

D3DLVERTEX V(float x, float y, float z, D3DCOLOR c, float u = 0, float v = 0) {
  D3DLVERTEX out;
  LitVertex(c, 0, out, x, y, z, u, v);
  return out;
}

// Draws in clip space: every transform is the identity.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() : surface(64, 64) {
    dev = surface.Device();
    D3DVIEWPORT7 vp{0, 0, 64, 64, 0, 1};
    dev->SetViewport(vp);
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
  }
  void Clear(D3DCOLOR c) { dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1, 0); }
  void Quad(float s, float z, D3DCOLOR c) {
    D3DLVERTEX q[4] = {V(-s, s, z, c, 0, 0), V(s, s, z, c, 1, 0), V(-s, -s, z, c, 0, 1), V(s, -s, z, c, 1, 1)};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_LVERTEX, q, 4, 0);
  }
  std::vector<uint8_t> Frame() {
    surface.Flip();
    return surface.ReadPixels();
  }
  int Lit(const std::vector<uint8_t>& px) {
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += px[i] + px[i + 1] + px[i + 2] > 0;
    return n;
  }
  TEGLOffscreenSurface surface;
  TGLDevice* dev;
};

TEST_F(DeviceTest, ClearAndCullInDirect3DSense) {
  Clear(0x00FF0000);
  dev->BeginScene();
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  // Clockwise on screen: drawn.
  D3DLVERTEX cw[3] = {V(-0.5f, -0.5f, 0.5f, 0x0000FF00), V(0, 0.5f, 0.5f, 0x0000FF00),
                      V(0.5f, -0.5f, 0.5f, 0x0000FF00)};
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, cw, 3, 0);
  dev->EndScene();
  auto px = Frame();
  EXPECT_TRUE(Near(At(px, 64, 1, 1), {255, 0, 0}, 0));
  EXPECT_TRUE(Near(At(px, 64, 32, 36), {0, 255, 0}, 0));
  // Counter-clockwise: culled.
  Clear(0x00FF0000);
  dev->BeginScene();
  D3DLVERTEX ccw[3] = {cw[0], cw[2], cw[1]};
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, ccw, 3, 0);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev->EndScene();
  px = Frame();
  EXPECT_TRUE(Near(At(px, 64, 32, 36), {255, 0, 0}, 0));
}

TEST_F(DeviceTest, TextureModulatedByDiffuseAndColourKey) {
  // Left texel black (the key), right texel white.
  TDirect3DTexture2 tex(nullptr, 2, 1, {0xFF000000u, 0xFFFFFFFFu});
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  Clear(0x000000FF);
  dev->BeginScene();
  dev->SetTexture(0, &tex);
  Quad(1, 0.5f, 0x00808080);
  dev->EndScene();
  auto px = Frame();
  EXPECT_TRUE(Near(At(px, 64, 5, 30), {0, 0, 0}, 0));         // black texel drawn: keying is off
  EXPECT_TRUE(Near(At(px, 64, 60, 30), {128, 128, 128}, 1));  // white x grey
  tex.SetTransparent(true);
  Clear(0x000000FF);
  dev->BeginScene();
  Quad(1, 0.5f, 0x00808080);
  dev->EndScene();
  px = Frame();
  EXPECT_TRUE(Near(At(px, 64, 5, 30), {0, 0, 255}, 0));  // keyed out: the background shows
  EXPECT_TRUE(Near(At(px, 64, 60, 30), {128, 128, 128}, 1));
  EXPECT_EQ(dev->Uploads(), 1u);  // switching the key does not upload again
  // A one-colour texture of the key colour keys out everything.
  TDirect3DTexture2 black(nullptr, 2, 2, std::vector<uint32_t>(4, 0xFF000000u));
  black.SetTransparent(true);
  Clear(0x000000FF);
  dev->BeginScene();
  dev->SetTexture(0, &black);
  Quad(1, 0.5f, 0x00808080);
  black.SetTransparent(false);
  Quad(0.5f, 0.5f, 0x00808080);
  dev->EndScene();
  px = Frame();
  EXPECT_TRUE(Near(At(px, 64, 5, 5), {0, 0, 255}, 0));
  EXPECT_TRUE(Near(At(px, 64, 32, 32), {0, 0, 0}, 0));
}

TEST_F(DeviceTest, SpecularIsAddedWhenEnabled) {
  TDirect3DTexture2 grey(nullptr, 1, 1, {0xFF404040u});
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  for (int enabled = 0; enabled < 2; ++enabled) {
    dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, enabled);
    Clear(0);
    dev->BeginScene();
    dev->SetTexture(0, &grey);
    D3DLVERTEX q[4] = {V(-1, 1, 0.5f, 0xFFFFFF), V(1, 1, 0.5f, 0xFFFFFF), V(-1, -1, 0.5f, 0xFFFFFF),
                       V(1, -1, 0.5f, 0xFFFFFF)};
    for (auto& v : q) v.specular = 0x00200000;  // some red
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_LVERTEX, q, 4, 0);
    dev->EndScene();
    auto px = Frame();
    EXPECT_TRUE(Near(At(px, 64, 32, 32), {enabled ? 0x60 : 0x40, 0x40, 0x40}, 1)) << enabled;
  }
}

TEST_F(DeviceTest, TheActorsTwoPassBlend) {
  const double d0 = 0x60 / 255.0, c2 = 0x40 / 255.0, c1 = 0xC0 / 255.0;
  TDirect3DTexture2 first(nullptr, 1, 1, {0xFFC0C0C0u}), second(nullptr, 1, 1, {0xFF404040u});
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  Clear(0x00606060);
  dev->BeginScene();
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVSRCCOLOR);
  dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR);
  dev->SetTexture(0, &second);
  Quad(1, 0.5f, 0x00FFFFFF);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVDESTCOLOR);
  dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR);
  dev->SetTexture(0, &first);
  Quad(1, 0.5f, 0x00FFFFFF);
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  dev->EndScene();
  const double d1 = c2 * (1 - c2) + d0 * c2;
  const double d2 = c1 * (1 - d1) + d1 * (1 - c1);
  const int expected = static_cast<int>(std::lround(d2 * 255));
  auto px = Frame();
  EXPECT_TRUE(Near(At(px, 64, 32, 32), {expected, expected, expected}, 2))
      << At(px, 64, 32, 32).r << " vs " << expected;
}

TEST_F(DeviceTest, WireframeAndPointFill) {
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  int lit[3];
  const uint32_t modes[3] = {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT};
  for (int i = 0; i < 3; ++i) {
    Clear(0);
    dev->BeginScene();
    dev->SetRenderState(D3DRENDERSTATE_FILLMODE, modes[i]);
    Quad(0.5f, 0.5f, 0x00FFFFFF);
    dev->EndScene();
    lit[i] = Lit(Frame());
  }
  EXPECT_EQ(lit[0], 32 * 32);
  EXPECT_GT(lit[1], 32 * 3);  // the edges and the diagonal
  EXPECT_LT(lit[1], 32 * 6);
  EXPECT_GT(lit[2], 0);
  EXPECT_LE(lit[2], 4);  // the four corners
}

TEST_F(DeviceTest, DepthWithTheViewersProjection) {
  // The viewer's projection with NearDistance 0.05: depth 1 - 0.05 / z,
  // the near plane at 0.05 and none far.
  SetUpViewerDevice(surface);
  D3DMATRIX view;
  IdentityMatrix(view);
  view._44 = 0.05f;
  dev->SetTransform(D3DTRANSFORMSTATE_VIEW, view);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  Clear(0);
  dev->BeginScene();
  dev->SetTexture(0, nullptr);
  Quad(1, 2, 0x00FF0000);       // near, red
  Quad(1000, 500, 0x0000FF00);  // far, green, drawn later and bigger
  Quad(1, 0.01f, 0x000000FF);   // nearer than the near plane: clipped
  dev->EndScene();
  auto px = Frame();
  EXPECT_TRUE(Near(At(px, 64, 32, 32), {255, 0, 0}, 0));
  EXPECT_TRUE(Near(At(px, 64, 2, 2), {0, 255, 0}, 0));
}

// Texture filtering as the viewer sets it up, on a checkerboard of single
// black and white texels. A floor running into the distance: where a pixel
// covers many texels, mipmaps make its rows an even grey, while without them
// the rows flicker between black and white. A wall seen close up: the
// pixelated switch keeps every pixel black or white, smooth magnification
// shades the texels' edges.
TEST(Offscreen, MipmapsSmoothFarFloorsAndPixelatedKeepsTexelsCrisp) {
  constexpr int kSize = 256;
  std::vector<uint32_t> checker(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) checker[static_cast<size_t>(y * 64 + x)] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
  TDirect3DTexture2 tex(nullptr, 64, 64, checker);
  TEGLOffscreenSurface surface(kSize, kSize);
  IDirect3DDevice7* dev = surface.D3DDevice7();
  auto draw = [&](bool perspective, const std::vector<D3DLVERTEX>& quad) {
    D3DMATRIX view;
    IdentityMatrix(view);
    if (perspective) view._44 = 0.05f;  // the viewer's near distance
    dev->SetTransform(D3DTRANSFORMSTATE_VIEW, view);
    if (!perspective) {
      D3DMATRIX identity;
      IdentityMatrix(identity);
      dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, identity);
    }
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF0000, 1, 0);
    dev->BeginScene();
    dev->SetTexture(0, &tex);
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_LVERTEX, quad.data(), 4, 0);
    dev->EndScene();
    surface.Flip();
    return surface.ReadPixels();
  };
  // The floor 1 under the eye from 2 to 400 ahead, four textures (256 texels) a unit.
  const std::vector<D3DLVERTEX> floor = {V(-400, -1, 400, 0xFFFFFF, -1600, 1600), V(400, -1, 400, 0xFFFFFF, 1600, 1600),
                                         V(-400, -1, 2, 0xFFFFFF, -1600, 8), V(400, -1, 2, 0xFFFFFF, 1600, 8)};
  // Rows where the floor lies 4 to 8 ahead: a pixel covers 8 to 16 texels across.
  auto row_spread = [&](const std::vector<uint8_t>& px) {
    double worst = 0;
    for (int y = kSize / 2 + kSize / 16; y <= kSize / 2 + kSize / 8; ++y) {
      double sum = 0, sum2 = 0;
      for (int x = 0; x < kSize; ++x) {
        const RGB c = At(px, kSize, x, y);
        EXPECT_TRUE(c.r == c.g && c.g == c.b) << "row " << y << " is not all floor";
        sum += c.r;
        sum2 += c.r * c.r;
      }
      worst = std::max(worst, std::sqrt(std::max(0.0, sum2 / kSize - (sum / kSize) * (sum / kSize))));
    }
    return worst;
  };
  SetUpViewerDevice(surface);
  dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
  const double mipmapped = row_spread(draw(true, floor));
  dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE);
  const double plain = row_spread(draw(true, floor));
  EXPECT_LT(mipmapped, 20) << "far floor rows vary by " << mipmapped << " with mipmaps";
  EXPECT_GT(plain, 60) << "far floor rows vary by only " << plain << " without mipmaps";

  // Close up: eight texels across the whole view, 32 pixels each.
  const std::vector<D3DLVERTEX> wall = {V(-1, 1, 0.5f, 0xFFFFFF, 0, 0), V(1, 1, 0.5f, 0xFFFFFF, 0.125f, 0),
                                        V(-1, -1, 0.5f, 0xFFFFFF, 0, 0.125f), V(1, -1, 0.5f, 0xFFFFFF, 0.125f, 0.125f)};
  auto shaded = [&](const std::vector<uint8_t>& px) {
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 8 && px[i] < 247;
    return n;
  };
  for (const bool pixelated : {true, false}) {
    SetViewerTextureFilter(surface, pixelated);
    const int n = shaded(draw(false, wall));
    if (pixelated)
      EXPECT_EQ(n, 0) << "pixelated texels are not crisp";
    else
      EXPECT_GT(n, kSize * kSize / 8) << "smooth magnification shaded only " << n << " pixels";
  }
}

TEST(Offscreen, TexturesUploadLazilyAndAgainAfterTheContextIsRecreated) {
  // Made before any device exists, as the scene loads skins early.
  TDirect3DTexture2 tex(nullptr, 1, 1, {0xFF2080E0u});
  TEGLOffscreenSurface surface(16, 16);
  auto draw = [&] {
    IDirect3DDevice7* dev = surface.D3DDevice7();
    dev->SetViewport({0, 0, 16, 16, 0, 1});
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    dev->BeginScene();
    dev->SetTexture(0, &tex);
    D3DLVERTEX q[4] = {V(-1, 1, 0.5f, 0xFFFFFF), V(1, 1, 0.5f, 0xFFFFFF), V(-1, -1, 0.5f, 0xFFFFFF),
                       V(1, -1, 0.5f, 0xFFFFFF)};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_LVERTEX, q, 4, 0);
    dev->EndScene();
    surface.Flip();
    return At(surface.ReadPixels(), 16, 8, 8);
  };
  EXPECT_TRUE(Near(draw(), {0x20, 0x80, 0xE0}, 0));
  draw();
  EXPECT_EQ(surface.Device()->Uploads(), 1u);
  surface.RecreateContext();
  EXPECT_EQ(surface.Device()->Uploads(), 0u);
  EXPECT_TRUE(Near(draw(), {0x20, 0x80, 0xE0}, 0));
  EXPECT_EQ(surface.Device()->Uploads(), 1u);
  tex.SetPixels(1, 1, {0xFF102030u});  // new pixels: uploaded again
  EXPECT_TRUE(Near(draw(), {0x10, 0x20, 0x30}, 0));
  EXPECT_EQ(surface.Device()->Uploads(), 2u);
}

// A polygon drawn from the device's vertex buffer: pixels where its vertices
// are now after a move (the buffer is filled again), only the ranges asked
// for, an immediate draw between buffer draws reading its own vertices, and a
// recreated context getting a new buffer.
TEST(Offscreen, PolygonVerticesStayOnTheDeviceAndFollowEdits) {
  TEGLOffscreenSurface surface(32, 32);
  TD3DPolygonInfo r;
  r.Color = 0x0000FF;  // red
  r.PrimitiveType = kPrimitiveTriangleList;
  r.CullMode = 1;
  // Two triangles: the left half of the view, then a small one at the top right.
  r.Positions = {MakeVector(-1, -1, 0.5f),     MakeVector(-1, 1, 0.5f), MakeVector(0, -1, 0.5f),
                 MakeVector(0.5f, 0.5f, 0.5f), MakeVector(1, 1, 0.5f),  MakeVector(1, 0.5f, 0.5f)};
  r.VertexCount = 6;
  TD3DPolygon poly(&surface, TTexturePairs{}, r);
  auto frame = [&](auto&& draw) {
    IDirect3DDevice7* dev = surface.D3DDevice7();
    dev->SetViewport({0, 0, 32, 32, 0, 1});
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    dev->BeginScene();
    draw(dev);
    dev->EndScene();
    surface.Flip();
    return surface.ReadPixels();
  };
  const RGB red{255, 0, 0}, black{0, 0, 0}, green{0, 255, 0};
  auto px = frame([&](IDirect3DDevice7*) { poly.Draw(); });
  EXPECT_TRUE(Near(At(px, 32, 4, 16), red, 0));
  EXPECT_TRUE(Near(At(px, 32, 24, 16), black, 0));
  ASSERT_NE(poly.Static.Buffer(), nullptr);
  const TVertexBuffer* first_buffer = poly.Static.Buffer();

  poly.Move(MakeVector(1, 0, 0));  // the left half moves to the right half
  px = frame([&](IDirect3DDevice7*) { poly.Draw(); });
  EXPECT_TRUE(Near(At(px, 32, 4, 16), black, 0));
  EXPECT_TRUE(Near(At(px, 32, 20, 16), red, 0));
  EXPECT_EQ(poly.Static.Buffer(), first_buffer);  // filled again, not made again

  // The second triangle alone (now off the view's right edge), then the
  // first alone with an immediate green quad drawn between buffer draws.
  poly.Move(MakeVector(-1, 0, 0));
  const uint32_t second[] = {3}, third[] = {3}, first[] = {0};
  px = frame([&](IDirect3DDevice7*) { poly.DrawRanges(second, third, 1); });
  EXPECT_TRUE(Near(At(px, 32, 4, 16), black, 0));
  EXPECT_TRUE(Near(At(px, 32, 30, 3), red, 0));
  px = frame([&](IDirect3DDevice7* dev) {
    poly.DrawRanges(first, third, 1);
    dev->SetTexture(0, nullptr);
    D3DLVERTEX q[4] = {V(0.5f, -0.5f, 0.5f, 0x00FF00), V(1, -0.5f, 0.5f, 0x00FF00), V(0.5f, -1, 0.5f, 0x00FF00),
                       V(1, -1, 0.5f, 0x00FF00)};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_LVERTEX, q, 4, 0);
    poly.DrawRanges(first, third, 1);
  });
  EXPECT_TRUE(Near(At(px, 32, 4, 16), red, 0));
  EXPECT_TRUE(Near(At(px, 32, 30, 3), black, 0));
  EXPECT_TRUE(Near(At(px, 32, 28, 29), green, 0));

  surface.RecreateContext();
  px = frame([&](IDirect3DDevice7*) { poly.Draw(); });
  EXPECT_TRUE(Near(At(px, 32, 4, 16), red, 0));
  EXPECT_TRUE(Near(At(px, 32, 30, 3), red, 0));
}

// The viewer's scene with sydney.md2 and its skin made into a PCX file.
const char* kSydney = "/usr/share/assimp/models/MD2/sydney.md2";
const char* kSydneyBmp = "/usr/share/assimp/models/MD2/sydney.bmp";

class SydneyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPictureFormats();
    dir_ = new TempDir;
    skin_ = dir_->File("sydney.pcx");
    const std::string cmd = std::string("convert '") + kSydneyBmp + "' 'PCX:" + skin_ + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) skin_.clear();
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    if (!FileExists(kSydney)) GTEST_SKIP() << "assimp-testmodels is not installed";
    ASSERT_FALSE(skin_.empty()) << "ImageMagick could not make the PCX skin";
  }

  // One frame at scene time t in the given render mode.
  std::vector<uint8_t> Render(double t, TRenderMode mode = TRenderMode::Normal, bool floor = true,
                              bool pixelated = false) {
    TestClock clock;
    TEGLOffscreenSurface surface(kW, kH);
    TD3DScene scene(&surface);
    scene.RenderMode = mode;
    SetUpViewerDevice(surface, pixelated);
    TD3DActorInfo info = ViewerActorInfo();
    info.ModelName = kSydney;
    info.Textures[0] = skin_;
    info.UpdateRate = 100;
    auto* actor = static_cast<TD3DActor*>(scene.AddObject(info));
    EXPECT_NE(actor, nullptr);
    floor_height_ = ViewerFloorHeight(*actor->Model, actor->Current.Scale);
    scene.AddObject(ViewerFloorInfo(floor_height_))->SetHidden(!floor);
    scene.InitPosition(ZeroVector);
    scene.InitRotation(ZeroVector);
    scene.RefreshView();
    skin_texture_ = actor->TexturePairs[0];
    if (skin_texture_) {
      skin_colours_.clear();
      for (uint32_t p : skin_texture_->Pixels())
        skin_colours_.insert(Quantised({int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}));
    }
    clock.now = t;
    scene.RenderFrame(0);
    surface.Flip();
    return surface.ReadPixels();
  }
  static int Quantised(RGB c) { return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3); }
  bool SkinLike(RGB c) {
    for (int dr = -1; dr <= 1; ++dr)
      for (int dg = -1; dg <= 1; ++dg)
        for (int db = -1; db <= 1; ++db) {
          RGB n{c.r + 8 * dr, c.g + 8 * dg, c.b + 8 * db};
          if (std::min({n.r, n.g, n.b}) < 0 || std::max({n.r, n.g, n.b}) > 255) continue;
          if (skin_colours_.count(Quantised(n))) return true;
        }
    return false;
  }

  static constexpr int kW = 320, kH = 240;
  static TempDir* dir_;
  static std::string skin_;
  float floor_height_ = 0;
  TDirect3DTexture2* skin_texture_ = nullptr;
  std::set<int> skin_colours_;
};
TempDir* SydneyTest::dir_ = nullptr;
std::string SydneyTest::skin_;

TEST_F(SydneyTest, StandsOnTheFloorWithItsSkin) {
  for (const bool pixelated : {false, true}) {
    SCOPED_TRACE(pixelated ? "pixelated textures" : "smooth textures");
    auto px = Render(0, TRenderMode::Normal, true, pixelated);
    ASSERT_NE(skin_texture_, nullptr) << "the PCX skin was not loaded";
    EXPECT_LT(floor_height_, 0);
    // Black sky above the horizon, the floor's grey (modulated by its own
    // vertex grey) below it, at the sides where the model is not.
    const RGB floor_grey{144, 144, 144};
    EXPECT_TRUE(Near(At(px, kW, 5, 5), {0, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, kW, kW - 5, kH / 2 - 5), {0, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, kW, 5, kH - 5), floor_grey, 2));
    EXPECT_TRUE(Near(At(px, kW, kW - 5, kH / 2 + 5), floor_grey, 2));
    // The model: pixels that are neither sky nor floor, in the middle of the
    // picture, coloured like its skin.
    int model = 0, skin_like = 0, left = kW, right = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        RGB c = At(px, kW, x, y);
        const bool background = (y < kH / 2 && Near(c, {0, 0, 0}, 0)) || (y > kH / 2 && Near(c, floor_grey, 2));
        if (background || std::abs(y - kH / 2) <= 2) continue;  // the horizon blends both
        ++model;
        skin_like += SkinLike(c);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    // The skin's colours are a small part of all colours; plain green is not one.
    EXPECT_FALSE(SkinLike({0, 255, 0}));
    EXPECT_LT(skin_colours_.size(), 32768u / 16);
    EXPECT_GT(model, 2000);
    EXPECT_GT(skin_like, model * 9 / 10) << skin_like << " of " << model;
    EXPECT_GT(left, kW / 4);
    EXPECT_LT(right, kW * 3 / 4);
  }
}

TEST_F(SydneyTest, LaterTimeGivesAnotherPose) {
  auto a = Render(0), b = Render(0.5), again = Render(0);
  EXPECT_EQ(a, again);  // the same time, the same picture
  int differ = 0;
  for (size_t i = 0; i < a.size(); i += 4) differ += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  EXPECT_GT(differ, 200);
}

TEST_F(SydneyTest, RenderModesFiveAndSixDrawWireframeAndPoints) {
  auto lit = [&](const std::vector<uint8_t>& px) {
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += px[i] + px[i + 1] + px[i + 2] > 0;
    return n;
  };
  const int solid = lit(Render(0, TRenderMode::Tiny, false));  // 2 x 2 textures: no black texel
  const int wire = lit(Render(0, TRenderMode::Wireframe, false));
  const int points = lit(Render(0, TRenderMode::Points, false));
  auto floor_wire = Render(0, TRenderMode::Wireframe, true);
  EXPECT_GT(wire, 300);
  EXPECT_LT(wire, solid);
  EXPECT_GT(points, 50);
  EXPECT_LT(points, wire);
  // The floor in wireframe is its outline and diagonal: the floor area stays mostly black.
  EXPECT_TRUE(Near(At(floor_wire, kW, 5, kH - 5), {0, 0, 0}, 0));
}

// An OpenArena player assembled from inside pak0.pk3 and drawn with one
// plain colour per part: legs red, torso green, head blue. Joined means the
// three colours make one connected figure, each part touching the next.
TEST(PlayerRender, HeadTorsoAndLegsAreOneFigure) {
  const std::string pak0 = "/usr/share/games/openarena/baseoa/pak0.pk3";
  if (!FileExists(pak0)) GTEST_SKIP() << "openarena-data is not installed";
  RegisterPictureFormats();
  TempDir dir;
  auto plain = [&](const char* name, uint8_t r, uint8_t g, uint8_t b) {
    const std::string path = dir.File(name);
    std::string ppm = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i) ppm += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(ppm.data(), 1, ppm.size(), f);
    std::fclose(f);
    return path;
  };
  const std::string red = plain("red.ppm", 255, 0, 0), green = plain("green.ppm", 0, 255, 0),
                    blue = plain("blue.ppm", 0, 0, 255);
  constexpr int kW = 240, kH = 240;
  TestClock clock;
  TEGLOffscreenSurface surface(kW, kH);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  std::string name = "->" + pak0 + "::models/players/sarge/";
  TModel* model = scene.GetModel(name);
  ASSERT_NE(model, nullptr);
  ASSERT_GE(model->Surfaces.size(), 3u);
  for (TModelSurface& s : model->Surfaces)
    s.Texture = s.Name.rfind("l_", 0) == 0 ? red : s.Name.rfind("u_", 0) == 0 ? green : blue;
  TD3DActorInfo info = ViewerActorInfo();
  info.ModelName = name;
  // Framed as the thumbnail frames it: the bounding sphere fills the view.
  const float k = info.Scale, distance = model->Radius * k / std::sin(3.14159265f / 4) * 1.08f;
  info.Position = MakeVector(model->Center.x * k, -model->Center.y * k, distance + model->Center.z * k);
  auto* actor = static_cast<TD3DActor*>(scene.AddObject(info));
  ASSERT_NE(actor, nullptr);
  ASSERT_EQ(actor->SurfaceDraws.size(), model->Surfaces.size());
  scene.InitPosition(ZeroVector);
  scene.InitRotation(ZeroVector);
  scene.RefreshView();
  clock.now = 0;
  scene.RenderFrame(0);
  surface.Flip();
  const std::vector<uint8_t> px = surface.ReadPixels();

  // Each pixel's part: 1 legs, 2 torso, 3 head, 0 background.
  std::vector<int> part(kW * kH, 0);
  int counts[4] = {};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const RGB c = At(px, kW, x, y);
      int k = 0;
      if (c.r > 100 && c.g < 60 && c.b < 60)
        k = 1;
      else if (c.g > 100 && c.r < 60 && c.b < 60)
        k = 2;
      else if (c.b > 100 && c.r < 60 && c.g < 60)
        k = 3;
      part[y * kW + x] = k;
      ++counts[k];
    }
  for (int k = 1; k <= 3; ++k) EXPECT_GT(counts[k], 100) << "part " << k;
  // Parts that touch (4-neighbours), and the largest connected figure.
  bool touch[4][4] = {};
  std::vector<int> component(kW * kH, -1);
  int largest = 0;
  for (int start = 0; start < kW * kH; ++start) {
    if (!part[start] || component[start] >= 0) continue;
    std::vector<int> stack{start};
    component[start] = start;
    int size = 0;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      ++size;
      const int x = i % kW, y = i / kW;
      for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= kW || ny >= kH) continue;
        const int n = ny * kW + nx;
        if (!part[n]) continue;
        touch[part[i]][part[n]] = true;
        if (component[n] < 0) {
          component[n] = start;
          stack.push_back(n);
        }
      }
    }
    largest = std::max(largest, size);
  }
  EXPECT_TRUE(touch[1][2]) << "legs and torso apart";
  EXPECT_TRUE(touch[2][3]) << "torso and head apart";
  const int figure = counts[1] + counts[2] + counts[3];
  EXPECT_GE(largest, figure * 95 / 100) << "the figure falls into pieces: " << largest << " of " << figure;
  std::printf("legs %d, torso %d, head %d pixels; largest figure %d of %d\n", counts[1], counts[2], counts[3], largest,
              figure);
}

#ifdef KESTRANE_TOOL_PATH
TEST_F(SydneyTest, ToolRendersWithNoDisplay) {
  const std::string out = dir_->File("shot.png");
  const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + KESTRANE_TOOL_PATH + "' render " +
                          kSydney + " '" + skin_ + "' -o '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto bytes = ReadFileBytes(out);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  // 640 x 480 in the header.
  auto be32 = [&](size_t at) { return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
  EXPECT_EQ(be32(16), 640);
  EXPECT_EQ(be32(20), 480);
  const std::string bad = std::string("'") + KESTRANE_TOOL_PATH + "' render " + kSydney + " -o x.gif 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2);
}
#endif

}  // namespace
}  // namespace kestrane
