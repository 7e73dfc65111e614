#include "scene/viewer_setup.h"

#include "models/model.h"

namespace kestrane {

TD3DActorInfo ViewerActorInfo() {
  TD3DActorInfo a;
  a.Id = 0;
  a.FixedDistance = 100;
  a.SkinPeriod = 0;
  a.Position = MakeVector(0, 0, 4);
  a.Rotation = MakeVector(0, 3.1415927f, 0);
  a.Color = 0xFFFFFF;
  a.Scale = 0.1f;
  a.AnimStart = 0;
  a.AnimEnd = 9;
  a.AnimDuration = 2.0f;
  a.Interpolate = true;
  a.UpdateRate = 0;
  a.DrawDistance = 1000000.0f;
  a.AnimateDistance = 10000.0f;
  a.TextureCount = 0;
  return a;
}

uint8_t ViewerUpdateRate(bool interpolate) { return interpolate ? 100 : 5; }

void SetMovementRange(TD3DActorInfo& info, int32_t start, int32_t end) {
  if (info.AnimStart < info.AnimEnd) {
    const long double d = static_cast<long double>(end - start) * info.AnimDuration /
                          (static_cast<long double>(info.AnimEnd) - info.AnimStart);
    info.AnimDuration = static_cast<float>(d);
  } else {
    info.AnimDuration = static_cast<float>(static_cast<long double>(end - start) / 5);
  }
  info.AnimStart = static_cast<uint16_t>(start);
  info.AnimEnd = static_cast<uint16_t>(end);
}

TD3DQuadrangleInfo ViewerFloorInfo(float h) {
  TD3DQuadrangleInfo f;
  f.Id = 1;
  f.Corner0 = MakeVector(-10000, h, 10000);
  f.Corner1 = MakeVector(10000, h, 10000);
  f.Corner2 = MakeVector(-10000, h, -10000);
  f.Corner3 = MakeVector(10000, h, -10000);
  f.FixedDistance = 0;
  f.Flags = 1;
  const COLORREF grey = 192 | (192 << 8) | (192 << 16);
  f.Color0 = f.Color1 = f.Color2 = f.Color3 = grey;
  f.Transparent = 0;
  return f;
}

float ViewerFloorHeight(const TModel& model, float scale) {
  return static_cast<float>((static_cast<long double>(model.Center.y) - model.Radius) * scale);
}

void SetUpViewerDevice(TDXDraw& dxdraw) {
  IDirect3DDevice7* dev = dxdraw.D3DDevice7();
  if (!dev) return;
  D3DVIEWPORT7 vp{0, 0, static_cast<uint32_t>(dxdraw.SurfaceWidth()), static_cast<uint32_t>(dxdraw.SurfaceHeight()),
                  0.0f, 1.0f};
  dev->SetViewport(vp);
  D3DMATERIAL7 mat{};
  mat.diffuse = {1, 1, 1, 0};
  mat.ambient = {1, 1, 1, 1};
  dev->SetMaterial(mat);
  dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFFFFFFFF);
  dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
  D3DMATRIX proj{};
  proj._11 = 1;
  proj._22 = 1;
  proj._33 = 1;
  proj._34 = 1;
  proj._43 = -1;
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, proj);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  dev->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, 1);
  dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
}

}  // namespace kestrane
