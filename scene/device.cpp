/*
 * Implements the device-independent parts of the rendering layer: texture pixel storage with a
 * version counter, a table-backed holder of render and stage-0 states preset to Direct3D 7's
 * defaults, and counting helpers for primitives and mip levels. Devices compare a texture's
 * version with the one in its upload handle to know when to upload again.
 */
#include "scene/device.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrane {

TDirect3DTexture2::TDirect3DTexture2(TDXDraw* owner, int width, int height, std::vector<uint32_t> pixels)
    : owner_(owner) {
  SetPixels(width, height, std::move(pixels));
}

TDirect3DTexture2::~TDirect3DTexture2() = default;

void TDirect3DTexture2::SetPixels(int width, int height, std::vector<uint32_t> pixels) {
  // A negative side makes the texture empty; the resize then pads short pixel data with zeros or
  // cuts off extra values, so Pixel() stays within the vector.
  if (width < 0 || height < 0) width = height = 0;
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  // Bumping the version makes any existing upload stale, so the next draw uploads the new pixels.
  ++version_;
}

// By default the surface cannot be read.
bool TDXDraw::CopySurface(TBitmap&) { return false; }

TD3DDeviceState::TD3DDeviceState() {
  // Zero every state first, so states without a default below read 0.
  std::memset(render_, 0, sizeof render_);
  std::memset(stage_, 0, sizeof stage_);
  IdentityMatrix(world);
  IdentityMatrix(view);
  IdentityMatrix(projection);
  // Direct3D 7's defaults for the states the scene touches.
  render_[D3DRENDERSTATE_ZENABLE] = D3DZB_TRUE;
  render_[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  render_[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  render_[D3DRENDERSTATE_ZWRITEENABLE] = 1;
  render_[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  render_[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  render_[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  render_[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  render_[D3DRENDERSTATE_LIGHTING] = 1;
  stage_[D3DTSS_COLOROP] = D3DTOP_MODULATE;
  stage_[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  stage_[D3DTSS_COLORARG2] = D3DTA_CURRENT;
  stage_[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  stage_[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  stage_[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  stage_[D3DTSS_ADDRESS] = stage_[D3DTSS_ADDRESSU] = stage_[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
  stage_[D3DTSS_MAGFILTER] = D3DTFG_POINT;
  stage_[D3DTSS_MINFILTER] = D3DTFN_POINT;
  stage_[D3DTSS_MIPFILTER] = D3DTFP_NONE;
}

// States past the table sizes (256 render, 32 stage) read 0, and writes to them are dropped.
uint32_t TD3DDeviceState::GetRenderState(D3DRENDERSTATETYPE s) const { return s < 256 ? render_[s] : 0; }
void TD3DDeviceState::SetRenderState(D3DRENDERSTATETYPE s, uint32_t v) {
  if (s < 256) render_[s] = v;
}
uint32_t TD3DDeviceState::GetStageState(D3DTEXTURESTAGESTATETYPE s) const { return s < 32 ? stage_[s] : 0; }
void TD3DDeviceState::SetStageState(D3DTEXTURESTAGESTATETYPE s, uint32_t v) {
  if (s < 32) {
    stage_[s] = v;
    // Writing ADDRESS also sets U and V, as the constructor does.
    if (s == D3DTSS_ADDRESS) stage_[D3DTSS_ADDRESSU] = stage_[D3DTSS_ADDRESSV] = v;
  }
}

uint32_t PrimitiveCount(D3DPRIMITIVETYPE type, uint32_t count) {
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count / 2;
    case D3DPT_LINESTRIP: return count >= 2 ? count - 1 : 0;
    case D3DPT_TRIANGLELIST: return count / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count >= 3 ? count - 2 : 0;
  }
  return 0;
}

uint32_t MipLevelCount(int width, int height) {
  uint32_t levels = 1;
  // Each halving adds a level; for example, 256 x 64 gives sides 256 down to 2, which is 8
  // halvings and 9 levels.
  for (int side = std::max(width, height); side > 1; side /= 2) ++levels;
  return levels;
}

}  // namespace kestrane
