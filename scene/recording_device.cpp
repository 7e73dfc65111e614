/*
 * Records every call made to the device as a TDeviceCall appended to calls_, and mirrors the
 * settable state into state_. Through DrawCall, each draw then carries a snapshot of the cull,
 * blend, filter, texture and sky state in force. Vertex buffers are TRecordedVertexBuffer copies
 * tagged with the creating device's serial: UpdateVertexBuffer writes into them and
 * DrawPrimitiveVB gathers the drawn ranges back out. The name helpers turn recorded arguments into
 * the readable text that Lines returns, falling back to decimal for values they do not list.
 */
#include "scene/recording_device.h"

#include <algorithm>
#include <atomic>

#include "core/strutil.h"

namespace kestrane {

namespace {

// Returns nullptr for an unlisted value so RenderStateValueName can fall through to the decimal
// number.
const char* BlendName(uint32_t v) {
  switch (v) {
    case D3DBLEND_ZERO: return "ZERO";
    case D3DBLEND_ONE: return "ONE";
    case D3DBLEND_SRCCOLOR: return "SRCCOLOR";
    case D3DBLEND_INVSRCCOLOR: return "INVSRCCOLOR";
    case D3DBLEND_SRCALPHA: return "SRCALPHA";
    case D3DBLEND_INVSRCALPHA: return "INVSRCALPHA";
    case D3DBLEND_DESTALPHA: return "DESTALPHA";
    case D3DBLEND_INVDESTALPHA: return "INVDESTALPHA";
    case D3DBLEND_DESTCOLOR: return "DESTCOLOR";
    case D3DBLEND_INVDESTCOLOR: return "INVDESTCOLOR";
  }
  return nullptr;
}

// Unlike the nullptr-returning helpers, this yields "?" because Text passes the result straight to
// a %s format.
const char* PrimitiveName(uint32_t t) {
  switch (t) {
    case D3DPT_POINTLIST: return "POINTLIST";
    case D3DPT_LINELIST: return "LINELIST";
    case D3DPT_LINESTRIP: return "LINESTRIP";
    case D3DPT_TRIANGLELIST: return "TRIANGLELIST";
    case D3DPT_TRIANGLESTRIP: return "TRIANGLESTRIP";
    case D3DPT_TRIANGLEFAN: return "TRIANGLEFAN";
  }
  return "?";
}

const char* TransformName(uint32_t t) {
  switch (t) {
    case D3DTRANSFORMSTATE_WORLD: return "WORLD";
    case D3DTRANSFORMSTATE_VIEW: return "VIEW";
    case D3DTRANSFORMSTATE_PROJECTION: return "PROJECTION";
  }
  return "?";
}

// nullptr for unlisted states; Text then prints the state as its decimal number.
const char* StageStateName(uint32_t s) {
  switch (s) {
    case D3DTSS_COLOROP: return "COLOROP";
    case D3DTSS_COLORARG1: return "COLORARG1";
    case D3DTSS_COLORARG2: return "COLORARG2";
    case D3DTSS_ALPHAOP: return "ALPHAOP";
    case D3DTSS_ALPHAARG1: return "ALPHAARG1";
    case D3DTSS_ALPHAARG2: return "ALPHAARG2";
    case D3DTSS_ADDRESS: return "ADDRESS";
    case D3DTSS_ADDRESSU: return "ADDRESSU";
    case D3DTSS_ADDRESSV: return "ADDRESSV";
    case D3DTSS_MAGFILTER: return "MAGFILTER";
    case D3DTSS_MINFILTER: return "MINFILTER";
    case D3DTSS_MIPFILTER: return "MIPFILTER";
  }
  return nullptr;
}

// The value's vocabulary is chosen by the state it belongs to. A pair not listed here, such as
// COLOROP with an unlisted operation, prints as the plain decimal value.
std::string StageValueName(uint32_t s, uint32_t v) {
  switch (s) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
      switch (v) {
        case D3DTOP_DISABLE: return "DISABLE";
        case D3DTOP_SELECTARG1: return "SELECTARG1";
        case D3DTOP_SELECTARG2: return "SELECTARG2";
        case D3DTOP_MODULATE: return "MODULATE";
        case D3DTOP_MODULATE2X: return "MODULATE2X";
        case D3DTOP_MODULATE4X: return "MODULATE4X";
        case D3DTOP_ADD: return "ADD";
      }
      break;
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
      switch (v) {
        case D3DTA_DIFFUSE: return "DIFFUSE";
        case D3DTA_CURRENT: return "CURRENT";
        case D3DTA_TEXTURE: return "TEXTURE";
        case D3DTA_TFACTOR: return "TFACTOR";
        case D3DTA_SPECULAR: return "SPECULAR";
      }
      break;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
      if (v == 1) return "POINT";
      if (v == 2) return "LINEAR";
      break;
  }
  return std::to_string(v);
}

}  // namespace

// States without a name print as their decimal value.
std::string RenderStateName(D3DRENDERSTATETYPE s) {
  switch (s) {
    case D3DRENDERSTATE_ZENABLE: return "ZENABLE";
    case D3DRENDERSTATE_FILLMODE: return "FILLMODE";
    case D3DRENDERSTATE_SHADEMODE: return "SHADEMODE";
    case D3DRENDERSTATE_ZWRITEENABLE: return "ZWRITEENABLE";
    case D3DRENDERSTATE_ALPHATESTENABLE: return "ALPHATESTENABLE";
    case D3DRENDERSTATE_SRCBLEND: return "SRCBLEND";
    case D3DRENDERSTATE_DESTBLEND: return "DESTBLEND";
    case D3DRENDERSTATE_CULLMODE: return "CULLMODE";
    case D3DRENDERSTATE_ZFUNC: return "ZFUNC";
    case D3DRENDERSTATE_DITHERENABLE: return "DITHERENABLE";
    case D3DRENDERSTATE_ALPHABLENDENABLE: return "ALPHABLENDENABLE";
    case D3DRENDERSTATE_FOGENABLE: return "FOGENABLE";
    case D3DRENDERSTATE_SPECULARENABLE: return "SPECULARENABLE";
    case D3DRENDERSTATE_COLORKEYENABLE: return "COLORKEYENABLE";
    case D3DRENDERSTATE_LIGHTING: return "LIGHTING";
    case D3DRENDERSTATE_AMBIENT: return "AMBIENT";
    case D3DRENDERSTATE_NORMALIZENORMALS: return "NORMALIZENORMALS";
  }
  return std::to_string(static_cast<uint32_t>(s));
}

// Values are named only for the states listed. A boolean-style state set to anything other than 0
// or 1, such as 2, falls through and prints "2".
std::string RenderStateValueName(D3DRENDERSTATETYPE s, uint32_t v) {
  switch (s) {
    case D3DRENDERSTATE_FILLMODE:
      if (v == D3DFILL_POINT) return "POINT";
      if (v == D3DFILL_WIREFRAME) return "WIREFRAME";
      if (v == D3DFILL_SOLID) return "SOLID";
      break;
    case D3DRENDERSTATE_CULLMODE:
      if (v == D3DCULL_NONE) return "NONE";
      if (v == D3DCULL_CW) return "CW";
      if (v == D3DCULL_CCW) return "CCW";
      break;
    case D3DRENDERSTATE_SRCBLEND:
    case D3DRENDERSTATE_DESTBLEND:
      if (const char* n = BlendName(v)) return n;
      break;
    // The ambient colour prints as eight hex digits, so 0xFF8000 appears as "0x00FF8000".
    case D3DRENDERSTATE_AMBIENT: return Format("0x%08X", v);
    case D3DRENDERSTATE_ZENABLE:
    case D3DRENDERSTATE_ZWRITEENABLE:
    case D3DRENDERSTATE_ALPHATESTENABLE:
    case D3DRENDERSTATE_DITHERENABLE:
    case D3DRENDERSTATE_ALPHABLENDENABLE:
    case D3DRENDERSTATE_FOGENABLE:
    case D3DRENDERSTATE_SPECULARENABLE:
    case D3DRENDERSTATE_COLORKEYENABLE:
    case D3DRENDERSTATE_LIGHTING:
    case D3DRENDERSTATE_NORMALIZENORMALS:
      if (v == 0) return "FALSE";
      if (v == 1) return "TRUE";
      break;
    default: break;
  }
  return std::to_string(v);
}

// How a, b and c are read depends on op, following the table on TDeviceCall's fields.
std::string TDeviceCall::Text() const {
  switch (op) {
    case TDeviceOp::BeginScene: return "BeginScene";
    case TDeviceOp::EndScene: return "EndScene";
    case TDeviceOp::Clear: {
      std::string f;
      if (a & D3DCLEAR_TARGET) f += "TARGET";
      if (a & D3DCLEAR_ZBUFFER) f += f.empty() ? "ZBUFFER" : "|ZBUFFER";
      if (a & D3DCLEAR_STENCIL) f += f.empty() ? "STENCIL" : "|STENCIL";
      // Only the first rectangle is shown. No recorded rectangles, including a null rects pointer
      // with a nonzero count, reads as "all".
      std::string r = rects.empty() ? "all" : Format("%d,%d,%d,%d", rects[0].x1, rects[0].y1, rects[0].x2, rects[0].y2);
      // Flags are joined with "|", so TARGET plus ZBUFFER gives "TARGET|ZBUFFER"; no flags leaves
      // the field empty.
      return Format("Clear(%s, %s, 0x%08X, %g, %u)", r.c_str(), f.c_str(), color, static_cast<double>(z), b);
    }
    case TDeviceOp::SetTransform: return Format("SetTransform(%s)", TransformName(a));
    case TDeviceOp::SetViewport:
      return Format("SetViewport(%u, %u, %u, %u, %g, %g)", viewport.dwX, viewport.dwY, viewport.dwWidth,
                    viewport.dwHeight, static_cast<double>(viewport.dvMinZ), static_cast<double>(viewport.dvMaxZ));
    case TDeviceOp::SetMaterial: return "SetMaterial";
    case TDeviceOp::SetRenderState: {
      auto s = static_cast<D3DRENDERSTATETYPE>(a);
      return "SetRenderState(" + RenderStateName(s) + ", " + RenderStateValueName(s, b) + ")";
    }
    case TDeviceOp::SetTextureStageState: {
      const char* n = StageStateName(a);
      // The temporary string from std::to_string lives until the end of the full expression, so
      // its c_str stays valid while Format runs.
      return Format("SetTextureStageState(%u, %s, %s)", c, n ? n : std::to_string(a).c_str(),
                    StageValueName(a, b).c_str());
    }
    case TDeviceOp::SetTexture:
      // The inner Format's temporary likewise outlives the outer call, which keeps "%p" text
      // usable as a %s argument.
      return Format("SetTexture(%u, %s)", a, texture ? Format("%p", static_cast<void*>(texture)).c_str() : "nil");
    case TDeviceOp::DrawPrimitive: return Format("DrawPrimitive(%s, 0x%X, %u)", PrimitiveName(a), c, b);
    case TDeviceOp::CreateVertexBuffer: return Format("CreateVertexBuffer(%u)", a);
    case TDeviceOp::UpdateVertexBuffer: return Format("UpdateVertexBuffer(%u, %u)", a, b);
    // For vertex-buffer draws, b is the total vertex count over the accepted ranges and c the
    // number of ranges requested.
    case TDeviceOp::DrawPrimitiveVB: return Format("DrawPrimitiveVB(%s, %u, %u ranges)", PrimitiveName(a), b, c);
    case TDeviceOp::SetSkyMapping: return a ? "SetSkyMapping(on)" : "SetSkyMapping(off)";
  }
  // Reached only for an op value outside the listed enumerators.
  return "?";
}

// A nested BeginScene is counted as an error but still restarts the frame's vertex byte count.
void TRecordingDevice::BeginScene() {
  if (state_.in_scene) ++scene_errors_;
  state_.in_scene = true;
  frame_vertex_bytes_ = 0;
  calls_.emplace_back(TDeviceOp::BeginScene);
}

void TRecordingDevice::EndScene() {
  // An EndScene outside a scene is counted but still recorded.
  if (!state_.in_scene) ++scene_errors_;
  state_.in_scene = false;
  calls_.emplace_back(TDeviceOp::EndScene);
}

void TRecordingDevice::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                             uint32_t stencil) {
  // The count is stored in c even when rects is null, so c can be nonzero with an empty rects
  // list.
  TDeviceCall c{TDeviceOp::Clear, flags, stencil, count};
  if (rects)
    for (uint32_t i = 0; i < count; ++i) c.rects.push_back(rects[i]);
  c.color = color;
  c.z = z;
  calls_.push_back(std::move(c));
}

void TRecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) {
  TDeviceCall c{TDeviceOp::SetTransform, state};
  c.matrix = matrix;
  // Only these three transforms are mirrored into state_; any other transform is recorded but not
  // tracked.
  if (state == D3DTRANSFORMSTATE_WORLD) state_.world = matrix;
  if (state == D3DTRANSFORMSTATE_VIEW) state_.view = matrix;
  if (state == D3DTRANSFORMSTATE_PROJECTION) state_.projection = matrix;
  calls_.push_back(std::move(c));
}

void TRecordingDevice::SetViewport(const D3DVIEWPORT7& viewport) {
  TDeviceCall c{TDeviceOp::SetViewport};
  c.viewport = viewport;
  state_.viewport = viewport;
  calls_.push_back(std::move(c));
}

void TRecordingDevice::SetMaterial(const D3DMATERIAL7& material) {
  TDeviceCall c{TDeviceOp::SetMaterial};
  c.material = material;
  state_.material = material;
  calls_.push_back(std::move(c));
}

void TRecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  state_.SetRenderState(state, value);
  calls_.emplace_back(TDeviceOp::SetRenderState, state, value);
}

void TRecordingDevice::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
  // Only stage 0 is tracked, and DrawCall reads its filters from that stage.
  if (stage == 0) state_.SetStageState(state, value);
  calls_.emplace_back(TDeviceOp::SetTextureStageState, state, value, stage);
}

void TRecordingDevice::SetTexture(uint32_t stage, TDirect3DTexture2* texture) {
  // As with stage states, only stage 0's texture is what later draws snapshot.
  if (stage == 0) state_.texture = texture;
  TDeviceCall c{TDeviceOp::SetTexture, stage};
  c.texture = texture;
  calls_.push_back(std::move(c));
}

// Copies the tracked state into the call, so tests can check each draw's states without replaying
// earlier calls.
TDeviceCall TRecordingDevice::DrawCall(TDeviceOp op, uint32_t a, uint32_t b, uint32_t cc) const {
  TDeviceCall c{op, a, b, cc};
  c.texture = state_.texture;
  // Without a bound texture this stays false rather than asking a null texture.
  c.texture_transparent = state_.texture && state_.texture->Transparent();
  c.cull = state_.GetRenderState(D3DRENDERSTATE_CULLMODE);
  c.fill = state_.GetRenderState(D3DRENDERSTATE_FILLMODE);
  c.blend = state_.GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE);
  c.src_blend = state_.GetRenderState(D3DRENDERSTATE_SRCBLEND);
  c.dest_blend = state_.GetRenderState(D3DRENDERSTATE_DESTBLEND);
  c.colorkey = state_.GetRenderState(D3DRENDERSTATE_COLORKEYENABLE);
  c.mag_filter = state_.GetStageState(D3DTSS_MAGFILTER);
  c.min_filter = state_.GetStageState(D3DTSS_MINFILTER);
  c.mip_filter = state_.GetStageState(D3DTSS_MIPFILTER);
  // mip_levels stays 0 without a texture. It is 1 when the mip filter is NONE, and otherwise
  // MipLevelCount of the texture's surface size.
  if (state_.texture)
    c.mip_levels = c.mip_filter == D3DTFP_NONE
                       ? 1
                       : MipLevelCount(state_.texture->SurfaceWidth(), state_.texture->SurfaceHeight());
  c.in_scene = state_.in_scene;
  c.sky = state_.sky_on;
  c.sky_mapping = state_.sky;
  return c;
}

void TRecordingDevice::SetSkyMapping(const TSkyMapping* mapping) {
  // A null mapping turns sky off but leaves the previous mapping in state_.sky, so later records
  // still carry those old values.
  state_.sky_on = mapping != nullptr;
  if (mapping) state_.sky = *mapping;
  TDeviceCall c{TDeviceOp::SetSkyMapping, mapping ? 1u : 0u};
  c.sky = state_.sky_on;
  c.sky_mapping = state_.sky;
  calls_.push_back(std::move(c));
}

void TRecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count,
                                     uint32_t) {
  TDeviceCall c = DrawCall(TDeviceOp::DrawPrimitive, type, count, fvf);
  // Only LVERTEX-format draws count bytes and keep vertices; other formats are recorded with their
  // arguments alone. Each accepted draw adds count times sizeof(D3DLVERTEX) to the frame total.
  if (vertices && fvf == D3DFVF_LVERTEX) {
    frame_vertex_bytes_ += static_cast<uint64_t>(count) * sizeof(D3DLVERTEX);
    if (keep_vertices_) {
      auto* v = static_cast<const D3DLVERTEX*>(vertices);
      c.vertices.assign(v, v + count);
    }
  }
  calls_.push_back(std::move(c));
}

// A recorded vertex buffer keeps its vertices, so a draw from it records
// what it drew.
namespace {
// A process-wide counter, atomic so devices created on different threads get distinct serials;
// buffers carry the serial to prove which device made them.
std::atomic<uint64_t> g_recording_serial{0};

struct TRecordedVertexBuffer : TVertexBuffer {
  std::vector<D3DLVERTEX> data;
};
}  // namespace

// The pre-increment makes the first device's serial 1.
TRecordingDevice::TRecordingDevice() : serial_(++g_recording_serial) {}

std::unique_ptr<TVertexBuffer> TRecordingDevice::CreateVertexBuffer(uint32_t capacity) {
  // With vertex buffers switched off, the device answers as one without them: nullptr, and no call
  // is recorded.
  if (!vertex_buffers_) return nullptr;
  auto vb = std::make_unique<TRecordedVertexBuffer>();
  vb->device_serial = serial_;
  vb->capacity = capacity;
  // The copy is sized to the full capacity up front so updates within bounds can copy in place.
  vb->data.resize(capacity);
  calls_.emplace_back(TDeviceOp::CreateVertexBuffer, capacity);
  return vb;
}

bool TRecordingDevice::OwnsVertexBuffer(const TVertexBuffer& vb) const {
  return vertex_buffers_ && vb.device_serial == serial_ && dynamic_cast<const TRecordedVertexBuffer*>(&vb);
}

void TRecordingDevice::UpdateVertexBuffer(TVertexBuffer& vb, uint32_t first, const D3DLVERTEX* vertices,
                                          uint32_t count) {
  // The call is recorded before any check, so rejected updates still show in Lines.
  calls_.emplace_back(TDeviceOp::UpdateVertexBuffer, first, count);
  // Written as count > capacity - first so first + count cannot overflow; checking first >
  // capacity beforehand keeps the subtraction from wrapping. With capacity 100, first 90 and count
  // 20, 20 > 10 rejects the update.
  if (!OwnsVertexBuffer(vb) || !vertices || first > vb.capacity || count > vb.capacity - first) return;
  auto& b = static_cast<TRecordedVertexBuffer&>(vb);
  std::copy(vertices, vertices + count, b.data.begin() + first);
  frame_vertex_bytes_ += static_cast<uint64_t>(count) * sizeof(D3DLVERTEX);
}

void TRecordingDevice::DrawPrimitiveVB(D3DPRIMITIVETYPE type, TVertexBuffer& vb, const uint32_t* firsts,
                                       const uint32_t* counts, uint32_t ranges, uint32_t) {
  TDeviceCall c = DrawCall(TDeviceOp::DrawPrimitiveVB, type, 0, ranges);
  // A buffer from another device, or any buffer while vertex buffers are off, records the draw
  // with b = 0 and no vertices.
  const auto* b = OwnsVertexBuffer(vb) ? static_cast<TRecordedVertexBuffer*>(&vb) : nullptr;
  for (uint32_t i = 0; b && i < ranges; ++i) {
    // Out-of-range ranges are skipped individually, and a range starting exactly at capacity is
    // skipped even when empty.
    if (firsts[i] >= b->capacity || counts[i] > b->capacity - firsts[i]) continue;
    // Only accepted ranges add to b: counts 3 and 6 give 9.
    c.b += counts[i];
    if (keep_vertices_)
      c.vertices.insert(c.vertices.end(), b->data.begin() + firsts[i], b->data.begin() + firsts[i] + counts[i]);
  }
  calls_.push_back(std::move(c));
}

std::vector<std::string> TRecordingDevice::Lines() const {
  std::vector<std::string> out;
  // Reserves once, since there is exactly one line per call.
  out.reserve(calls_.size());
  for (auto& c : calls_) out.push_back(c.Text());
  return out;
}

// Returns copies, so the result stays valid after ClearCalls or further recording.
std::vector<TDeviceCall> TRecordingDevice::Draws() const {
  std::vector<TDeviceCall> out;
  for (auto& c : calls_)
    if (c.op == TDeviceOp::DrawPrimitive || c.op == TDeviceOp::DrawPrimitiveVB) out.push_back(c);
  return out;
}

// initialized_ defaults to true, so the component offers its device without a call to Initialize.
TRecordingDXDraw::TRecordingDXDraw(int width, int height, bool zbuffer)
    : width_(width), height_(height), zbuffer_(zbuffer) {}

}  // namespace kestrane
