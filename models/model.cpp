/*
 * Provides the machinery shared by every model: loading, frame storage, frame and blend requests,
 * and movement look-ups. Create runs the virtual LoadFromStream and turns any failure into
 * ErrorCode 1 with the counts cleared. BuildFrames then allocates every frame and has LoadFrame
 * fill it. Each frame request first checks its frame number or blend position; if that fails it
 * sets ErrorCode 2 and returns -1. Otherwise it writes VertexCount records from Frames and
 * TexCoords. Movements map names to inclusive frame ranges, built by SetSingleMovement or
 * SetMovementsFromNames.
 */
#include "models/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/strutil.h"
#include "models/model_messages.h"
#include "models/pose_kernels.h"

namespace kestrane {

// While this constructor runs, virtual calls resolve to TModel's own versions, so a plain model's
// load fails; readers use the TDeferLoad form instead.
TModel::TModel(const std::string& name, TStream* stream) : TModel(name, TDeferLoad{}) { Create(stream); }

TModel::TModel(const std::string& name, TDeferLoad) : FileName(name) {}

TModel::~TModel() = default;

void TModel::Create(TStream* stream) {
  if (stream != nullptr) {
    int64_t pos = stream->GetPosition();
    bool ok;
    try {
      ok = LoadFromStream(*stream);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      // A reader reports through ErrorCode; whatever it raised while reading
      // (a short stream, an overrun) is a failed read, its message the reason.
      ok = false;
      ErrorReason = e.what();
    }
    if (!ok) {
      ErrorCode = kModelErrorLoad;
      // A reason the reader set before returning false is kept.
      if (ErrorReason.empty()) ErrorReason = "not a model of this kind";
      // A failed read leaves no half-filled model behind.
      FrameCount = 0;
      VertexCount = 0;
      Movements.Clear();
      Surfaces.clear();
      Tags.clear();
      SkinIndices.clear();
      SkinWidth = SkinHeight = 0;
    }
    // The position is restored after a successful read as well.
    stream->SetPosition(pos);
  }
  // BuildFrames runs even after a failure; with the counts zeroed it builds no frames.
  BuildFrames();
}

void TModel::BuildFrames() {
  TexCoords.assign(static_cast<size_t>(VertexCount), TTexCoord{0, 0});
  Frames.clear();
  // Clearing first makes every frame a fresh allocation; TNoInitAllocator leaves its positions
  // unset until LoadFrame writes them.
  Frames.resize(static_cast<size_t>(FrameCount));
  for (auto& f : Frames) f.resize(static_cast<size_t>(VertexCount));
  for (int32_t i = 0; i < FrameCount; ++i) LoadFrame(i);
  // With no frames or no vertices, Center and Radius keep their earlier values.
  if (FrameCount != 0 && VertexCount != 0) BoundingSphere(Frames[0].data(), VertexCount, Radius, Center);
}

void TModel::LoadFrame(int32_t frame) {
  if (frame >= 0 && frame < static_cast<int32_t>(Frames.size()))
    std::fill(Frames[frame].begin(), Frames[frame].end(), D3DVECTOR{0, 0, 0});
}

bool TModel::LoadFromStream(TStream&) { return false; }

void TModel::SetSingleMovement() {
  FrameCount = 1;
  Movements.Clear();
  std::string name = ExtractFileName(FileName);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  // E.g. a file name ogre.tris.md2 gives the movement ogre covering frame 0 only.
  Movements.Add(name, std::make_unique<TFrameIndexInfo>(TFrameIndexInfo{0, 0}));
}

void TModel::SetMovementsFromNames(const std::vector<std::string>& frame_movements) {
  Movements.Clear();
  TFrameIndexInfo* last = nullptr;
  const std::string* last_name = nullptr;
  // E.g. names run, run, jump, run give run 0-3 and jump 2-2: a name that comes back extends its
  // first range, which can then span other movements.
  for (int32_t f = 0; f < static_cast<int32_t>(frame_movements.size()); ++f) {
    const std::string& m = frame_movements[f];
    // Frames of one movement normally follow each other: try the last one first.
    if (last != nullptr && SameText(m, *last_name)) {
      last->EndFrame = f;
      continue;
    }
    int i = Movements.IndexOf(m);
    if (i < 0) {
      last = Movements.Object(Movements.Add(m, std::make_unique<TFrameIndexInfo>(TFrameIndexInfo{f, f})));
    } else {
      last = Movements.Object(i);
      last->EndFrame = f;
    }
    // The pointer refers into frame_movements, which outlives the loop.
    last_name = &m;
  }
}

// ---- frame requests

int32_t TModel::Reject() {
  // No request clears ErrorCode on success, so it keeps the last failure.
  ErrorCode = kModelErrorFrame;
  return -1;
}

bool TModel::CheckFrame(int32_t frame) { return frame >= 0 && frame < FrameCount; }

bool TModel::CheckBlend(uint16_t start, float t, uint16_t end, int32_t& k, int32_t& n, float& f) {
  // Written so that a NaN position fails as well.
  if (!(static_cast<float>(start) <= t && t < static_cast<float>(end) + 1.0f)) return false;
  if (start >= FrameCount || end >= FrameCount) return false;
  // Since t < end+1, k is at most end and so a valid frame; past end the partner wraps to start.
  // E.g. start 2, end 5, t 5.3 gives k 5, f 0.3, n 2, while t 3.75 gives k 3, f 0.75, n 4.
  k = static_cast<int32_t>(t);  // toward zero; t >= 0 here
  f = t - static_cast<float>(k);
  n = k + 1 > end ? start : k + 1;
  return true;
}

int32_t TModel::GetFrameVertices(int32_t frame, std::vector<D3DLVERTEX>& buffer) {
  if (!CheckFrame(frame)) return Reject();
  buffer.resize(static_cast<size_t>(VertexCount));
  // The virtual GetFrameVerticesTo does the work, so a format's override of it applies here too.
  return GetFrameVerticesTo(frame, buffer.data());
}

int32_t TModel::GetBlendedVertices(std::vector<D3DLVERTEX>& buffer, uint16_t start, float t, uint16_t end) {
  int32_t k, n;
  float f;
  if (!CheckBlend(start, t, end, k, n, f)) return Reject();
  buffer.resize(static_cast<size_t>(VertexCount));
  const D3DVECTOR* a = Frames[k].data();
  const D3DVECTOR* b = Frames[n].data();
  D3DLVERTEX* out = buffer.data();
  for (int32_t i = 0; i < VertexCount; ++i) BlendLitVertex(a[i], b[i], TexCoords[i], f, out[i]);
  return VertexCount;
}

int32_t TModel::GetFrameVerticesTo(int32_t frame, D3DLVERTEX* buffer) {
  if (!CheckFrame(frame)) return Reject();
  const D3DVECTOR* p = Frames[frame].data();
  for (int32_t i = 0; i < VertexCount; ++i) MakeLitVertex(p[i], TexCoords[i], buffer[i]);
  return VertexCount;
}

int32_t TModel::GetBlendedVerticesTo(D3DLVERTEX* buffer, uint16_t start, float t, uint16_t end) {
  int32_t k, n;
  float f;
  if (!CheckBlend(start, t, end, k, n, f)) return Reject();
  // Wider snapping than BlendLitVertex: near a key frame the frame is copied,
  // and then only position and texture coordinates are written.
  if (static_cast<double>(f) <= 0.01 || static_cast<double>(f) >= 0.99) {
    // E.g. t 3.995 gives f of about 0.995, so frame n (4) is copied.
    const D3DVECTOR* p = Frames[static_cast<double>(f) <= 0.01 ? k : n].data();
    for (int32_t i = 0; i < VertexCount; ++i) {
      buffer[i].x = p[i].x;
      buffer[i].y = p[i].y;
      buffer[i].z = p[i].z;
      buffer[i].tu = TexCoords[i].tu;
      buffer[i].tv = TexCoords[i].tv;
    }
    return VertexCount;
  }
  const D3DVECTOR* a = Frames[k].data();
  const D3DVECTOR* b = Frames[n].data();
  for (int32_t i = 0; i < VertexCount; ++i) BlendLitVertex(a[i], b[i], TexCoords[i], f, buffer[i]);
  return VertexCount;
}

int32_t TModel::GetFramePositions(int32_t frame, D3DLVERTEX* buffer) {
  if (!CheckFrame(frame)) return Reject();
  pose::CopyPositions(Frames[frame].data(), buffer, VertexCount);
  return VertexCount;
}

int32_t TModel::GetBlendedPositions(D3DLVERTEX* buffer, uint16_t start, float t, uint16_t end, float threshold) {
  int32_t k, n;
  float f;
  if (!CheckBlend(start, t, end, k, n, f)) return Reject();
  float s = 1.0f - f;  // rounded to float32 before it is compared or used
  // E.g. threshold 0.1: f 0.05 copies frame k, f 0.5 blends at 0.5 each, and f 0.95 gives s 0.05,
  // not above the threshold, so frame n is copied.
  if (f <= threshold)
    pose::CopyPositions(Frames[k].data(), buffer, VertexCount);
  else if (threshold < s)
    pose::BlendPositions(Frames[k].data(), Frames[n].data(), s, f, buffer, VertexCount);
  else
    pose::CopyPositions(Frames[n].data(), buffer, VertexCount);
  return VertexCount;
}

int32_t TModel::GetMidwayPositions(D3DLVERTEX* buffer, float a, float b) {
  // a and b are cut to frame numbers and may come in either order; the two frames are averaged at
  // 0.5 each, and a NaN fails this check.
  if (!(a >= 0 && a < static_cast<float>(FrameCount) && b >= 0 && b < static_cast<float>(FrameCount))) return Reject();
  pose::BlendPositions(Frames[static_cast<int32_t>(a)].data(), Frames[static_cast<int32_t>(b)].data(), 0.5f, 0.5f,
                       buffer, VertexCount);
  return VertexCount;
}

// ---- movements

int32_t TModel::MovementStartFrame(int32_t index) const {
  if (index < 0 || index >= Movements.Count()) return -1;
  const TFrameIndexInfo* info = Movements.Object(index);
  // The -1 of a failed name look-up lands here and also answers -1.
  return info ? info->StartFrame : -1;
}

int32_t TModel::MovementEndFrame(int32_t index) const {
  if (index < 0 || index >= Movements.Count()) return -1;
  const TFrameIndexInfo* info = Movements.Object(index);
  return info ? info->EndFrame : -1;
}

int32_t TModel::MovementIndex(std::string_view name) const {
  int i = Movements.IndexOf(name);
  // The name is tried as given, then upper-cased.
  if (i < 0) i = Movements.IndexOf(UpperCase(name));
  return i;
}

int32_t TModel::MovementStartFrameByName(std::string_view name) const {
  return MovementStartFrame(MovementIndex(name));
}

int32_t TModel::MovementEndFrameByName(std::string_view name) const { return MovementEndFrame(MovementIndex(name)); }

std::string TModel::MovementName(int32_t index) const {
  if (index < 0 || index >= Movements.Count()) return std::string();
  return Movements.Name(index);
}

std::string ModelErrorText(uint32_t code) {
  switch (code) {
    case kModelErrorLoad: return msg::kModelLoadError;
    case kModelErrorFrame: return msg::kModelFrameError;
    default: return std::string();
  }
}

}  // namespace kestrane
