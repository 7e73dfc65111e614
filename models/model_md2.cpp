/*
 * Reads an MD2 model by checking the 68-byte header's counts before anything is allocated.
 * LoadFromStream then reads the skin, texture-coordinate and triangle sections, and keeps a
 * pointer to the raw frame records, either in a memory stream's buffer or in RawBytes. LoadFrame
 * decodes one record into the Decoded scratch array and gathers per-corner positions into Frames
 * through CornerOffset; frame 0 also fills TexCoords. BuildFrames runs the base build and then
 * frees the raw data, so LoadFrame works only between a successful LoadFromStream and that point.
 * ReadMD2SkinNames and MD2MovementName stand on their own.
 */
#include "models/model_md2.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/binary_reader.h"
#include "core/strutil.h"
#include "models/pose_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrane {

// Scale and translate floats are copied straight from the file bytes, which only matches on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "frame records are decoded in place");

namespace {

// Counts in file order after the magic; the section offsets that follow in the file have no fields
// here.
struct MD2Header {
  uint32_t magic;
  int32_t version, skin_width, skin_height, frame_size;
  int32_t num_skins, num_vertices, num_st, num_tris, num_glcmds, num_frames;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decodes one frame record's vertices into 4 floats each, in engine axis
// order (file y, file z, file x, 0).
void DecodeFrame(const uint8_t* record, int32_t count, float* out) {
  // Bytes 0-11 hold the scale and 12-23 the translate; memcpy avoids unaligned float reads. Bytes
  // 24-39 are the name that LoadFromStream reads.
  float scale[3], translate[3];
  std::memcpy(scale, record, 12);
  std::memcpy(translate, record + 12, 12);
  const uint8_t* v = record + kMD2FrameHeaderSize;
  int32_t j = 0;
#if defined(__SSE2__)
  // Lane 3 has scale and translate 0, so the fourth byte of each vertex comes out as 0.0. Example:
  // bytes (10, 20, 30, n), scale 0.5 and translate (1, 2, 3) give (20*0.5+2, 30*0.5+3, 10*0.5+1,
  // 0) = (12, 18, 6, 0).
  const __m128 s = _mm_setr_ps(scale[1], scale[2], scale[0], 0.0f);
  const __m128 t = _mm_setr_ps(translate[1], translate[2], translate[0], 0.0f);
  const __m128i zero = _mm_setzero_si128();
  // Four vertices (16 bytes) at a time: bytes to 32-bit integers to floats.
  auto one = [&](__m128i ints, float* dst) {
    __m128 p = _mm_cvtepi32_ps(ints);
    p = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 0, 2, 1));  // (y, z, x, normal)
    p = _mm_add_ps(_mm_mul_ps(p, s), t);                // normal * 0 + 0 = 0
    _mm_storeu_ps(dst, p);
  };
  // j + 4 <= count keeps each 16-byte load inside the vertex array; with count 10 this loop does
  // vertices 0-7 and the tail does 8 and 9.
  for (; j + 4 <= count; j += 4) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * j));
    // Unpacking against zero widens the unsigned bytes, so 200 stays 200 and does not become
    // negative.
    __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    one(_mm_unpacklo_epi16(lo, zero), out + 4 * j);
    one(_mm_unpackhi_epi16(lo, zero), out + 4 * j + 4);
    one(_mm_unpacklo_epi16(hi, zero), out + 4 * j + 8);
    one(_mm_unpackhi_epi16(hi, zero), out + 4 * j + 12);
  }
#endif
  // The tail, which is the whole decode without SSE2, must produce the same lanes as the vector
  // path.
  for (; j < count; ++j) {
    const uint8_t* p = v + 4 * j;
    out[4 * j + 0] = static_cast<float>(p[1]) * scale[1] + translate[1];
    out[4 * j + 1] = static_cast<float>(p[2]) * scale[2] + translate[2];
    out[4 * j + 2] = static_cast<float>(p[0]) * scale[0] + translate[0];
    out[4 * j + 3] = 0.0f;
  }
}

// count skin names from r (which the caller has checked holds them).
std::vector<std::string> ReadSkinSection(BinaryReader& r, int32_t count) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) names.push_back(Trim(r.Name(kMD2SkinNameSize)));
  return names;
}

}  // namespace

// Example: "jump" has no digit before its last character, so it becomes "jum"; a one-character
// name becomes empty.
std::string MD2MovementName(std::string_view frame_name) {
  size_t nul = frame_name.find('\0');
  if (nul != std::string_view::npos) frame_name = frame_name.substr(0, nul);
  std::string name = Trim(frame_name);
  size_t len = name.size();
  if (len >= 2 && IsDigit(name[len - 2]))
    name.resize(len - 2);
  else if (len >= 1)
    name.resize(len - 1);
  return name;
}

std::vector<std::string> ReadMD2SkinNames(TStream& stream) {
  uint8_t head[kMD2HeaderSize];
  // A stream shorter than the header yields an empty list, not an error.
  if (ReadUpTo(stream, head, kMD2HeaderSize) != kMD2HeaderSize) return {};
  BinaryReader hr(head, kMD2HeaderSize);
  if (hr.U32() != kMD2Magic) return {};
  // Skips magic, version, skin width, skin height and frame size (5 x 4 bytes) to reach the skin
  // count.
  hr.Seek(20);
  const int32_t count = hr.I32();
  if (count <= 0 || count > kMD2MaxSkins) return {};
  // Sized for the largest allowed count (32 x 64 bytes); the check above keeps count within it.
  uint8_t section[kMD2MaxSkins * kMD2SkinNameSize];
  const int64_t bytes = int64_t{count} * kMD2SkinNameSize;
  if (ReadUpTo(stream, section, bytes) != bytes) return {};
  BinaryReader r(section, static_cast<size_t>(bytes));
  return ReadSkinSection(r, count);
}

// Delegates to the deferred constructor so the TModelMD2 part exists before Create runs, and any
// virtual call Create makes reaches this class's overrides.
TModelMD2::TModelMD2(const std::string& name, TStream* stream) : TModelMD2(name, TDeferLoad{}) { Create(stream); }

TModelMD2::TModelMD2(const std::string& name, TDeferLoad) : TModel(name, TDeferLoad{}) {}

TModelMD2::~TModelMD2() { FreeRawData(); }

void TModelMD2::FreeRawData() {
  // Also after a read that failed half-way (RawLoaded still false).
  Triangles.clear();
  // shrink_to_fit releases the capacity as well, not just the size.
  Triangles.shrink_to_fit();
  RawBytes.clear();
  RawBytes.shrink_to_fit();
  CornerOffset.clear();
  CornerOffset.shrink_to_fit();
  Decoded.clear();
  Decoded.shrink_to_fit();
  // RawFrames may point into the caller's memory stream, so it is dropped here and never freed.
  RawFrames = nullptr;
  RawLoaded = false;
}

// Freeing after the base build leaves RawLoaded false, and later LoadFrame calls return at once.
void TModelMD2::BuildFrames() {
  TModel::BuildFrames();
  FreeRawData();
}

bool TModelMD2::Refuse(std::string reason) {
  ErrorReason = std::move(reason);
  return false;
}

bool TModelMD2::LoadFromStream(TStream& stream) {
  // Clears anything left from an earlier load, so a refused read leaves no triangles, skins or
  // frames.
  FreeRawData();
  TriangleCount = 0;
  SkinNames.clear();

  // The header first: nothing is allocated before its counts are checked.
  uint8_t head[kMD2HeaderSize];
  int64_t got = ReadUpTo(stream, head, kMD2HeaderSize);
  // The magic is checked before the length, so a short non-MD2 file is reported as lacking the
  // magic.
  if (got < 4) return Refuse(Format("file of %lld bytes, shorter than the magic number", static_cast<long long>(got)));
  BinaryReader hr(head, static_cast<size_t>(got));
  MD2Header h{};
  h.magic = hr.U32();
  if (h.magic != kMD2Magic) return Refuse("no MD2 magic number (IDP2)");
  if (got < kMD2HeaderSize)  // a stream that ends inside the header
    return Refuse(
        Format("file of %lld bytes ends inside the %d-byte header", static_cast<long long>(got), kMD2HeaderSize));
  h.version = hr.I32();
  h.skin_width = hr.I32();
  h.skin_height = hr.I32();
  h.frame_size = hr.I32();
  h.num_skins = hr.I32();
  h.num_vertices = hr.I32();
  h.num_st = hr.I32();
  h.num_tris = hr.I32();
  h.num_glcmds = hr.I32();
  h.num_frames = hr.I32();
  // The section offsets (44-64) are not consulted: the sections are read in
  // order straight after the header.

  if (h.num_skins < 0 || h.num_skins > kMD2MaxSkins)
    return Refuse(Format("skin count %d (0 to %d)", h.num_skins, kMD2MaxSkins));
  if (h.num_st < 0 || h.num_st > kMD2MaxTexCoords)
    return Refuse(Format("texture coordinate count %d (0 to %d)", h.num_st, kMD2MaxTexCoords));
  if (h.num_vertices < 0 || h.num_vertices > kMD2MaxVertices)
    return Refuse(Format("vertex count %d (0 to %d)", h.num_vertices, kMD2MaxVertices));
  if (h.frame_size > kMD2MaxFrameSize)
    return Refuse(Format("frame size %d (at most %d)", h.frame_size, kMD2MaxFrameSize));
  // This one check also refuses zero or negative frame sizes, because the right side is at least
  // 40. Example: 100 vertices need 40 + 400 = 440 bytes, so 439 is refused.
  if (h.frame_size < kMD2FrameHeaderSize + 4 * h.num_vertices)  // vertices would run past the record
    return Refuse(Format("frame size %d too small for %d vertices (%d bytes needed)", h.frame_size, h.num_vertices,
                         kMD2FrameHeaderSize + 4 * h.num_vertices));
  if (h.num_tris < 0) return Refuse(Format("triangle count %d", h.num_tris));
  if (h.num_frames <= 0) return Refuse(Format("frame count %d (at least 1)", h.num_frames));
  // A 0 side would divide by zero in the texture coordinates below.
  if (h.skin_width == 0 || h.skin_height == 0)
    return Refuse(Format("skin size %dx%d (neither side may be 0)", h.skin_width, h.skin_height));
  // Computed in 64 bits so large counts cannot wrap. Example: 1000 triangles in 6000 frames give
  // 18,000,000 vertices, over 1 << 24.
  if (int64_t{3} * h.num_tris * h.num_frames > kMD2MaxTotalVertices)
    return Refuse(Format("%d triangles in %d frames: %lld vertices (at most %lld)", h.num_tris, h.num_frames,
                         static_cast<long long>(int64_t{3} * h.num_tris * h.num_frames),
                         static_cast<long long>(kMD2MaxTotalVertices)));

  // All counts are now non-negative and bounded, so the unsigned casts keep their values and the
  // 64-bit sum cannot wrap.
  const uint64_t skins_bytes = uint64_t{64} * static_cast<uint32_t>(h.num_skins);
  const uint64_t st_bytes = uint64_t{4} * static_cast<uint32_t>(h.num_st);
  const uint64_t tris_bytes = uint64_t{12} * static_cast<uint32_t>(h.num_tris);
  const uint64_t frames_bytes = static_cast<uint64_t>(h.frame_size) * static_cast<uint32_t>(h.num_frames);
  const uint64_t need = skins_bytes + st_bytes + tris_bytes + frames_bytes;

  // The sections: read in place from a memory stream, else read once.
  const uint8_t* data;
  int64_t pos = stream.GetPosition();
  int64_t avail = stream.GetSize() - pos;
  // avail is negative when the position is already past the end.
  if (avail < 0 || need > static_cast<uint64_t>(avail))  // the stream ends early
    return Refuse(Format("the sections need %llu bytes after the header, the file has %lld",
                         static_cast<unsigned long long>(need), static_cast<long long>(avail < 0 ? 0 : avail)));
  // The sections are used in place, so the stream's memory must stay valid until FreeRawData runs.
  if (auto* ms = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    data = ms->Memory() + pos;
    stream.Seek(static_cast<int64_t>(need), soCurrent);
  } else {
    // One allocation of exactly the checked size; ReadBuffer cannot run short because need <=
    // avail.
    RawBytes.resize(static_cast<size_t>(need));
    stream.ReadBuffer(RawBytes.data(), static_cast<int64_t>(need));
    data = RawBytes.data();
  }
  BinaryReader r(data, static_cast<size_t>(need));

  // 1. Skin names: kept for the skin lookup and model-info.
  std::vector<std::string> skins = ReadSkinSection(r, h.num_skins);
  // 2. Texture coordinates.
  int16_t st[2 * kMD2MaxTexCoords];
  // Two int16 values per coordinate, within the 2 x kMD2MaxTexCoords buffer because num_st was
  // bounded.
  for (int32_t i = 0; i < 2 * h.num_st; ++i) st[i] = r.I16();
  // 3. Triangles, corners reversed for drawing.
  TriangleCount = h.num_tris;
  Triangles.resize(static_cast<size_t>(TriangleCount));
  // Example: s = 128 on a 256-wide skin gives 0.5.
  const double w = h.skin_width, ht = h.skin_height;
  for (auto& tri : Triangles) {
    int16_t v[3], t[3];
    for (auto& x : v) x = r.I16();
    for (auto& x : t) x = r.I16();
    for (int c = 0; c < 3; ++c) {
      // File corners (a, b, c) are stored as (c, b, a), which reverses the winding.
      int16_t vi = v[2 - c], ti = t[2 - c];
      if (vi < 0 || vi >= h.num_vertices)  // Create's failure path; the destructor frees the buffers
        return Refuse(Format("triangle %zu names vertex %d of %d", static_cast<size_t>(&tri - Triangles.data()), vi,
                             h.num_vertices));
      if (ti < 0 || ti >= h.num_st)
        return Refuse(Format("triangle %zu names texture coordinate %d of %d",
                             static_cast<size_t>(&tri - Triangles.data()), ti, h.num_st));
      tri.Vertex[c] = vi;
      tri.TexCoord[c] = {static_cast<float>(st[2 * ti] / w), static_cast<float>(st[2 * ti + 1] / ht)};
    }
  }
  // 4. Frames: the movements come from the names; positions are decoded
  // when LoadFrame asks for each frame.
  r.Require(static_cast<uint32_t>(h.num_frames), static_cast<uint32_t>(h.frame_size));
  // need already includes num_frames x frame_size, so the frame records fill the rest of data.
  RawFrames = r.Current();
  FrameSize = h.frame_size;
  FrameVertexCount = h.num_vertices;
  FrameCount = h.num_frames;
  VertexCount = 3 * TriangleCount;
  std::vector<std::string> movements(static_cast<size_t>(FrameCount));
  for (int32_t f = 0; f < FrameCount; ++f)
    movements[f] = MD2MovementName(
        std::string_view(reinterpret_cast<const char*>(RawFrames + static_cast<size_t>(f) * FrameSize + 24), 16));
  SetMovementsFromNames(movements);
  CornerOffset.resize(static_cast<size_t>(VertexCount));
  for (int32_t i = 0; i < TriangleCount; ++i)
    for (int c = 0; c < 3; ++c) CornerOffset[3 * i + c] = 16u * static_cast<uint32_t>(Triangles[i].Vertex[c]);
  Decoded.resize(static_cast<size_t>(4 * FrameVertexCount + 4));
  SkinNames = std::move(skins);
  // Set last: every refusal above leaves it false, and LoadFrame then does nothing.
  RawLoaded = true;
  return true;
}

void TModelMD2::LoadFrame(int32_t frame) {
  // Frames outside the range, or any frame after a failed read or after the raw data was freed,
  // are ignored.
  if (frame < 0 || frame >= FrameCount || !RawLoaded) return;
  // Texture coordinates are the same in every frame, so they are copied only with frame 0.
  if (frame == 0)
    for (int32_t i = 0; i < TriangleCount; ++i)
      for (int c = 0; c < 3; ++c) TexCoords[3 * i + c] = Triangles[i].TexCoord[c];
  DecodeFrame(RawFrames + static_cast<size_t>(frame) * FrameSize, FrameVertexCount, Decoded.data());
  // Each output corner takes its decoded vertex through CornerOffset, which expands the indexed
  // vertices into unindexed triangles.
  pose::GatherPositions(Decoded.data(), CornerOffset.data(), VertexCount, Frames[frame].data());
}

}  // namespace kestrane
