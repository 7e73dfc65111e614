/*
 * Reads an MD3 model, whose header and surface offsets may point anywhere, so the whole rest of
 * the stream is kept, in place for a memory stream. LoadFromStream checks the header counts and
 * reads the frame names as movements, the per-frame tags, and each surface's triangles and texture
 * coordinates. For each surface it records where its vertex block lies. LoadFrame decodes each
 * surface's vertices for one frame and gathers them per corner into Frames, in surface order.
 * BuildFrames then drops the file data. ApplyTag, ComposeTags and TagAt work on tag frames once
 * loading is done.
 */
#include "models/model_md3.h"

#include <algorithm>

#include "core/binary_reader.h"
#include "core/strutil.h"
#include "models/model_md2.h"
#include "models/pose_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrane {

namespace {

// Record sizes in bytes; a tag is a 64-byte name plus four 12-byte vectors (origin and three
// axes).
constexpr size_t kFrameRecord = 56;
constexpr size_t kTagRecord = 112;
constexpr size_t kSurfaceHeader = 108;
constexpr size_t kShaderRecord = 68;

// File (x, y, z) to the engine's (y, z, x).
D3DVECTOR Engine(float x, float y, float z) { return {y, z, x}; }

// Three floats in file order, returned in engine order.
D3DVECTOR ReadVector(BinaryReader& r) {
  const float x = r.F32(), y = r.F32(), z = r.F32();
  return Engine(x, y, z);
}

// count file vertices (x, y, z, normal as int16) to 4 floats each in engine
// order (y, z, x, -) scaled by 1/64.
void DecodeXyz(const uint8_t* v, int32_t count, float* out) {
  int32_t j = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(kMD3XyzScale);
  // Each file vertex is 8 bytes, so one 16-byte load covers two vertices.
  for (; j + 2 <= count; j += 2) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 8 * j));
    // Sign-extended 16-bit values to 32 bits: the value in the high half, shifted down.
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(b, b), 16), hi = _mm_srai_epi32(_mm_unpackhi_epi16(b, b), 16);
    __m128 p = _mm_mul_ps(_mm_cvtepi32_ps(lo), scale), q = _mm_mul_ps(_mm_cvtepi32_ps(hi), scale);
    _mm_storeu_ps(out + 4 * j, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 0, 2, 1)));
    _mm_storeu_ps(out + 4 * j + 4, _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 0, 2, 1)));
  }
#endif
  for (; j < count; ++j) {
    int16_t p[3];
    // Only the three position values are copied; the fourth int16 is skipped.
    std::memcpy(p, v + 8 * j, 6);
    out[4 * j] = p[1] * kMD3XyzScale;
    out[4 * j + 1] = p[2] * kMD3XyzScale;
    out[4 * j + 2] = p[0] * kMD3XyzScale;
    out[4 * j + 3] = 0;
  }
}

}  // namespace

// origin + x*Axis[0] + y*Axis[1] + z*Axis[2]; with origin (1, 0, 0) and identity axes, (2, 3, 4)
// maps to (3, 3, 4).
D3DVECTOR ApplyTag(const TModelTagFrame& t, const D3DVECTOR& p) {
  return {t.Origin.x + p.x * t.Axis[0].x + p.y * t.Axis[1].x + p.z * t.Axis[2].x,
          t.Origin.y + p.x * t.Axis[0].y + p.y * t.Axis[1].y + p.z * t.Axis[2].y,
          t.Origin.z + p.x * t.Axis[0].z + p.y * t.Axis[1].z + p.z * t.Axis[2].z};
}

// Builds the frame that maps a point first through inner and then through outer. The origin gets
// the full outer transform, while the axes get only its rotation (turn has a zero origin).
TModelTagFrame ComposeTags(const TModelTagFrame& outer, const TModelTagFrame& inner) {
  TModelTagFrame r;
  r.Origin = ApplyTag(outer, inner.Origin);
  const TModelTagFrame turn{{0, 0, 0}, {outer.Axis[0], outer.Axis[1], outer.Axis[2]}};
  for (int k = 0; k < 3; ++k) r.Axis[k] = ApplyTag(turn, inner.Axis[k]);
  return r;
}

// Same deferred construction as the MD2 reader, so Create reaches this class's overrides.
TModelMD3::TModelMD3(const std::string& name, TStream* stream) : TModel(name, TDeferLoad{}) { Create(stream); }

TModelMD3::~TModelMD3() = default;

// Also drops surfaces and tags read before the failure, so a refused model has none.
bool TModelMD3::Refuse(std::string reason) {
  ErrorReason = std::move(reason);
  Surfaces.clear();
  Tags.clear();
  SurfaceData.clear();
  return false;
}

bool TModelMD3::LoadFromStream(TStream& stream) {
  RawBytes.clear();
  Raw = nullptr;
  RawSize = 0;
  SurfaceData.clear();
  Surfaces.clear();
  Tags.clear();
  // The remaining bytes from the current position; everything is read relative to it.
  const int64_t avail = stream.GetSize() - stream.GetPosition();
  if (avail < 4) return Refuse("file shorter than the magic number");
  // The whole file: offsets point anywhere in it. Its size is the stream's.
  // A memory stream is read in place; any other is read once.
  if (auto* ms = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    // The model points into the stream's memory, which must stay valid until BuildFrames.
    Raw = ms->Memory() + stream.GetPosition();
    RawSize = static_cast<size_t>(avail);
  } else {
    RawBytes.resize(static_cast<size_t>(avail));
    // Shrinks to the bytes actually read, so every bounds check below uses the real size.
    RawBytes.resize(static_cast<size_t>(ReadUpTo(stream, RawBytes.data(), avail)));
    Raw = RawBytes.data();
    RawSize = RawBytes.size();
  }
  BinaryReader file(Raw, RawSize);
  if (file.U32() != kMD3Magic) return Refuse("no MD3 magic number (IDP3)");
  // A file of 4 to header-size bytes gets this message and not the magic one.
  if (RawSize < static_cast<size_t>(kMD3HeaderSize))
    return Refuse(Format("file of %zu bytes ends inside the %d-byte header", RawSize, kMD3HeaderSize));
  const int32_t version = file.I32();
  if (version != kMD3Version) return Refuse(Format("version %d (only %d is read)", version, kMD3Version));
  file.Skip(64 + 4);  // name, flags
  const int32_t num_frames = file.I32(), num_tags = file.I32(), num_surfaces = file.I32();
  file.Skip(4);  // skins: unused by the format
  const uint32_t ofs_frames = file.U32(), ofs_tags = file.U32(), ofs_surfaces = file.U32();
  if (num_frames <= 0 || num_frames > kMD3MaxFrames)
    return Refuse(Format("frame count %d (1 to %d)", num_frames, kMD3MaxFrames));
  if (num_tags < 0 || num_tags > kMD3MaxTags) return Refuse(Format("tag count %d (0 to %d)", num_tags, kMD3MaxTags));
  if (num_surfaces < 0 || num_surfaces > kMD3MaxSurfaces)
    return Refuse(Format("surface count %d (0 to %d)", num_surfaces, kMD3MaxSurfaces));

  // Any Sub that reaches past the file lands in the catch below, which turns it into a refusal.
  try {
    // Frames: only the names are used (movements).
    BinaryReader frames = file.Sub(ofs_frames, kFrameRecord * num_frames);
    std::vector<std::string> movements;
    // Used when a frame name yields an empty movement; a model file "head.md3" supplies "head".
    const std::string own = ChangeFileExt(ExtractFileName(FileName), "");
    for (int32_t f = 0; f < num_frames; ++f) {
      // The frame's name is the 16 bytes at offset 40 of its 56-byte record.
      std::string m = MD2MovementName(frames.Sub(kFrameRecord * f + 40, 16).Name(16));
      movements.push_back(m.empty() ? own : m);
    }
    // Tags: num_tags records per frame.
    BinaryReader tags = file.Sub(ofs_tags, kTagRecord * static_cast<uint64_t>(num_tags) * num_frames);
    Tags.resize(static_cast<size_t>(num_tags));
    for (int32_t f = 0; f < num_frames; ++f)
      for (int32_t t = 0; t < num_tags; ++t) {
        TModelTag& tag = Tags[t];
        std::string name = Trim(tags.Name(64));
        // Each tag's name comes from frame 0; the names in later frames are read and ignored.
        if (f == 0) {
          tag.Name = name;
          tag.Frames.resize(static_cast<size_t>(num_frames));
        }
        TModelTagFrame& tf = tag.Frames[f];
        tf.Origin = ReadVector(tags);
        D3DVECTOR a[3];
        for (auto& v : a) v = ReadVector(tags);
        // Engine axis k goes with file axis (k + 1) mod 3 (see Engine).
        tf.Axis[0] = a[1];
        tf.Axis[1] = a[2];
        tf.Axis[2] = a[0];
      }
    // Surfaces, one after the other from ofs_surfaces.
    uint64_t at = ofs_surfaces;
    int64_t corners = 0;
    for (int32_t s = 0; s < num_surfaces; ++s) {
      BinaryReader h = file.Sub(at, kSurfaceHeader);
      if (h.U32() != kMD3Magic) return Refuse(Format("surface %d: no IDP3 magic number", s));
      TModelSurface surface;
      surface.Name = Trim(h.Name(64));
      h.Skip(4);  // flags
      const int32_t sf = h.I32(), num_shaders = h.I32(), num_verts = h.I32(), num_tris = h.I32();
      const uint32_t ofs_tris = h.U32(), ofs_shaders = h.U32(), ofs_st = h.U32(), ofs_xyz = h.U32(), ofs_end = h.U32();
      // Every surface must cover exactly the model's frames, because LoadFrame indexes every
      // surface by the same frame number.
      if (sf != num_frames) return Refuse(Format("surface %d: %d frames, the model has %d", s, sf, num_frames));
      if (num_shaders < 0 || num_shaders > kMD3MaxShaders)
        return Refuse(Format("surface %d: shader count %d (0 to %d)", s, num_shaders, kMD3MaxShaders));
      if (num_verts < 0 || num_verts > kMD3MaxVertices)
        return Refuse(Format("surface %d: vertex count %d (0 to %d)", s, num_verts, kMD3MaxVertices));
      if (num_tris < 0 || num_tris > kMD3MaxTriangles)
        return Refuse(Format("surface %d: triangle count %d (0 to %d)", s, num_tris, kMD3MaxTriangles));
      corners += int64_t{3} * num_tris;
      // corners is cumulative, so the total over all surfaces is bounded at each step.
      if (corners * num_frames > kMD3MaxTotalVertices)
        return Refuse(Format("%lld corners in %d frames: too many vertices (at most %lld)",
                             static_cast<long long>(corners), num_frames,
                             static_cast<long long>(kMD3MaxTotalVertices)));
      BinaryReader shaders = file.Sub(at + ofs_shaders, kShaderRecord * static_cast<uint64_t>(num_shaders));
      // Only the first shader's name is kept.
      if (num_shaders > 0) surface.Shader = Trim(shaders.Name(64));
      BinaryReader tris = file.Sub(at + ofs_tris, 12 * static_cast<uint64_t>(num_tris));
      BinaryReader st = file.Sub(at + ofs_st, 8 * static_cast<uint64_t>(num_verts));
      file.Sub(at + ofs_xyz, 8 * static_cast<uint64_t>(num_verts) * num_frames);  // all frames are there

      TSurfaceData data;
      // Absolute offset into Raw; LoadFrame adds the frame's block to it.
      data.Xyz = static_cast<size_t>(at + ofs_xyz);
      data.VertexCount = num_verts;
      data.Corners.resize(static_cast<size_t>(3) * num_tris);
      // Index of this surface's first corner in each frame; with 10 and then 4 triangles, the
      // second surface starts at 30.
      surface.FirstVertex = static_cast<int32_t>(corners - 3 * num_tris);
      surface.VertexCount = 3 * num_tris;
      for (int32_t i = 0; i < num_tris; ++i) {
        int32_t v[3];
        for (auto& x : v) x = tris.I32();
        for (int c = 0; c < 3; ++c) {
          const int32_t vi = v[2 - c];
          if (vi < 0 || vi >= num_verts)
            return Refuse(Format("surface %d: triangle %d names vertex %d of %d", s, i, vi, num_verts));
          data.Corners[3 * i + c] = 16u * static_cast<uint32_t>(vi);
        }
      }
      // Texture coordinates per corner, in frame 0's order.
      const size_t first = TexCoordsRead.size();
      TexCoordsRead.resize(first + data.Corners.size());
      for (size_t k = 0; k < data.Corners.size(); ++k) {
        // Corners holds byte offsets (16 per vertex), so dividing by 16 recovers the vertex, whose
        // st record is 8 bytes.
        BinaryReader p = st.Sub(8 * static_cast<uint64_t>(data.Corners[k] / 16), 8);
        TexCoordsRead[first + k] = {p.F32(), p.F32()};
      }
      Surfaces.push_back(std::move(surface));
      SurfaceData.push_back(std::move(data));
      // An end offset below the header size would make the next surface start inside this one; 0
      // would read the same header forever.
      if (ofs_end < kSurfaceHeader) return Refuse(Format("surface %d: end offset %u", s, ofs_end));
      at += ofs_end;
    }
    FrameCount = num_frames;
    VertexCount = static_cast<int32_t>(corners);
    int32_t widest = 0;
    for (const TSurfaceData& d : SurfaceData) widest = std::max(widest, d.VertexCount);
    // One scratch array, sized for the surface with the most file vertices, serves every surface.
    Decoded.resize(static_cast<size_t>(4 * widest + 4));
    SetMovementsFromNames(movements);
  } catch (const EBinaryOverrun&) {
    return Refuse("a section lies outside the file");
  }
  return true;
}

void TModelMD3::BuildFrames() {
  TModel::BuildFrames();
  RawBytes.clear();
  RawBytes.shrink_to_fit();
  Raw = nullptr;
  RawSize = 0;
  SurfaceData.clear();
  TexCoordsRead.clear();
  TexCoordsRead.shrink_to_fit();
  Decoded.clear();
  Decoded.shrink_to_fit();
}

void TModelMD3::LoadFrame(int32_t frame) {
  // BuildFrames clears SurfaceData but not Surfaces, so after it this returns at once, as it does
  // after a refused read.
  if (frame < 0 || frame >= FrameCount || !Raw || SurfaceData.size() != Surfaces.size()) return;
  // Texture coordinates are already in corner order across all surfaces, so one copy fills
  // TexCoords.
  if (frame == 0) std::copy(TexCoordsRead.begin(), TexCoordsRead.end(), TexCoords.begin());
  D3DVECTOR* out = Frames[frame].data();
  for (const TSurfaceData& s : SurfaceData) {
    // The surface's file vertices of this frame decoded once, then gathered
    // into the corners (a vertex serves about six of them).
    const uint8_t* xyz = Raw + s.Xyz + static_cast<size_t>(8) * s.VertexCount * frame;
    DecodeXyz(xyz, s.VertexCount, Decoded.data());
    const int32_t n = static_cast<int32_t>(s.Corners.size());
    pose::GatherPositions(Decoded.data(), s.Corners.data(), n, out);
    // out advances by each surface's corners, which matches the FirstVertex values set while
    // loading.
    out += n;
  }
}

// The first tag whose name matches without regard to case is used, and the frame is clamped; with
// 5 frames, frame 10 gives frame 4 and -1 gives frame 0.
const TModelTagFrame* TModelMD3::TagAt(const std::string& name, int32_t frame) const {
  for (const TModelTag& t : Tags)
    if (SameText(t.Name, name) && !t.Frames.empty())
      return &t.Frames[static_cast<size_t>(std::clamp<int32_t>(frame, 0, static_cast<int32_t>(t.Frames.size()) - 1))];
  return nullptr;
}

}  // namespace kestrane
