/*
 * Reads a Quake MDL file into the TModel form in two stages. LoadFromStream checks the header,
 * copies the rest of the stream into RawBytes, decodes the first skin, the per-corner texture
 * coordinates and file vertex indices, and records where each flattened frame's packed vertices
 * start. LoadFrame then unpacks one frame by looking up each corner's file vertex through
 * CornerVertex and FrameOffset. BuildFrames calls TModel::BuildFrames first and only afterwards
 * frees RawBytes and those tables, so frames can be unpacked only before that point.
 */
#include "models/model_mdl.h"

#include <cstring>

#include "core/binary_reader.h"
#include "core/strutil.h"
#include "models/model_md2.h"

namespace kestrane {

namespace {

// LoadFrame multiplies a file vertex index by this to find its packed vertex.
constexpr size_t kTriVertexSize = 4;               // x, y, z, normal index
// Two 4-byte packed vertices and a 16-byte name: 24 bytes before a frame's vertices.
constexpr size_t kSimpleFrameHeader = 4 + 4 + 16;  // bounding box min, max, name

}  // namespace

TModelMDL::TModelMDL(const std::string& name, TStream* stream) : TModel(name, TDeferLoad{}) { Create(stream); }

TModelMDL::~TModelMDL() = default;

// Returns false so that a check can end with `return Refuse(...)`; the skin fields are reset so a
// failed read keeps no half-read skin.
bool TModelMDL::Refuse(std::string reason) {
  ErrorReason = std::move(reason);
  SkinCount = 0;
  SkinIndices.clear();
  SkinWidth = SkinHeight = 0;
  return false;
}

bool TModelMDL::LoadFromStream(TStream& stream) {
  RawBytes.clear();
  // Measured before the header is read; the data section is sized from it.
  const int64_t avail = stream.GetSize() - stream.GetPosition();
  uint8_t head[kMDLHeaderSize];
  const int64_t got = ReadUpTo(stream, head, kMDLHeaderSize);
  if (got < 4) return Refuse("file shorter than the magic number");
  BinaryReader hr(head, static_cast<size_t>(got));
  if (hr.U32() != kMDLMagic) return Refuse("no MDL magic number (IDPO)");
  // The magic is tested first, so a short file of another kind reports the wrong magic rather than
  // a cut header.
  if (got < kMDLHeaderSize)
    return Refuse(
        Format("file of %lld bytes ends inside the %d-byte header", static_cast<long long>(got), kMDLHeaderSize));
  const int32_t version = hr.I32();
  if (version != kMDLVersion) return Refuse(Format("version %d (only %d is read)", version, kMDLVersion));
  for (float& v : Scale) v = hr.F32();
  for (float& v : Translate) v = hr.F32();
  // 4 + 12 bytes.
  hr.Skip(4 + 12);  // bounding radius, eye position
  const int32_t num_skins = hr.I32(), skin_w = hr.I32(), skin_h = hr.I32();
  const int32_t num_verts = hr.I32(), num_tris = hr.I32(), num_frames = hr.I32();
  // synctype, flags and size are not needed.

  if (num_skins < 0 || num_skins > kMDLMaxSkins)
    return Refuse(Format("skin count %d (0 to %d)", num_skins, kMDLMaxSkins));
  if (skin_w <= 0 || skin_h <= 0 || skin_w > kMDLMaxSkinSide || skin_h > kMDLMaxSkinSide)
    return Refuse(Format("skin size %dx%d (1 to %d a side)", skin_w, skin_h, kMDLMaxSkinSide));
  if (num_verts <= 0 || num_verts > kMDLMaxVertices)
    return Refuse(Format("vertex count %d (1 to %d)", num_verts, kMDLMaxVertices));
  if (num_tris < 0) return Refuse(Format("triangle count %d", num_tris));
  if (num_frames <= 0) return Refuse(Format("frame count %d (at least 1)", num_frames));

  // The rest of the file, bounded by what the stream really holds.
  const int64_t rest = avail - kMDLHeaderSize;
  // A stream that holds only the header, or less, has no sections to read.
  if (rest <= 0) return Refuse("no data after the header");
  RawBytes.resize(static_cast<size_t>(rest));
  // The second resize keeps only what the stream delivered, so a stream shorter than its size
  // gives a shorter buffer and the reader's overrun check catches it.
  RawBytes.resize(static_cast<size_t>(ReadUpTo(stream, RawBytes.data(), rest)));
  BinaryReader r(RawBytes.data(), RawBytes.size());
  std::vector<std::string> names;  // each frame's movement
  // Both sides are at most 16384, so the product (at most 2^28) fits easily in 64 bits.
  const uint64_t skin_bytes = static_cast<uint64_t>(skin_w) * static_cast<uint64_t>(skin_h);

  // Every BinaryReader read past the buffer throws EBinaryOverrun, caught at the end as a cut
  // file.
  try {
    // 1. Skins: single pictures, or groups of pictures with their times.
    for (int32_t i = 0; i < num_skins; ++i) {
      const int32_t group = r.I32();
      const uint8_t* first;
      if (group == 0) {
        // The picture's bytes must be present before `first` points at them.
        r.Require(1, skin_bytes);
        first = r.Current();
        r.Skip(skin_bytes);
      } else {
        const int32_t n = r.I32();
        if (n <= 0) return Refuse(Format("skin %d: group of %d pictures", i, n));
        r.Require(static_cast<uint64_t>(n), 4);
        // One 4-byte time per picture.
        r.Skip(static_cast<size_t>(n) * 4);
        r.Require(static_cast<uint64_t>(n), skin_bytes);
        first = r.Current();
        r.Skip(static_cast<size_t>(n * skin_bytes));
      }
      // Only skin 0 is kept; for a group that is its first picture, since `first` was taken before
      // the skip.
      if (i == 0) {
        SkinIndices.assign(first, first + skin_bytes);
        SkinWidth = skin_w;
        SkinHeight = skin_h;
      }
    }
    SkinCount = num_skins;

    // 2. Texture coordinates: on-seam flag, s, t per file vertex.
    r.Require(static_cast<uint64_t>(num_verts), 12);
    struct St {
      int32_t onseam, s, t;
    };
    std::vector<St> st(static_cast<size_t>(num_verts));
    for (auto& v : st) v = {r.I32(), r.I32(), r.I32()};

    // 3. Triangles: the corners reversed for drawing, as in MD2. A corner on
    // the seam of a triangle facing back reads the skin's back half.
    r.Require(static_cast<uint64_t>(num_tris), 16);
    // Counted in 64 bits. With 1000 triangles, 5592 frames give 16,776,000 corners and pass; 5593
    // give 16,779,000, over 2^24, and are refused.
    if (int64_t{3} * num_tris * num_frames > kMDLMaxTotalVertices)
      return Refuse(Format("%d triangles in %d frames: too many vertices (at most %lld)", num_tris, num_frames,
                           static_cast<long long>(kMDLMaxTotalVertices)));
    CornerVertex.resize(static_cast<size_t>(3) * num_tris);
    CornerTexCoords.resize(CornerVertex.size());
    const double w = skin_w, h = skin_h;
    for (int32_t i = 0; i < num_tris; ++i) {
      const int32_t front = r.I32();
      int32_t v[3];
      for (auto& x : v) x = r.I32();
      for (int c = 0; c < 3; ++c) {
        // Corner c takes file corner 2 - c, so the file's (a, b, c) is stored as (c, b, a).
        const int32_t vi = v[2 - c];
        if (vi < 0 || vi >= num_verts) return Refuse(Format("triangle %d names vertex %d of %d", i, vi, num_verts));
        double s = st[vi].s;
        // Integer half: a skin 320 wide moves s = 40 to 200, giving tu = 0.625.
        if (front == 0 && st[vi].onseam != 0) s += skin_w / 2;
        CornerVertex[3 * i + c] = vi;
        CornerTexCoords[3 * i + c] = {static_cast<float>(s / w), static_cast<float>(st[vi].t / h)};
      }
    }

    // 4. Frames: simple ones, and groups whose every picture becomes a frame.
    const uint64_t frame_bytes = kSimpleFrameHeader + kTriVertexSize * static_cast<uint64_t>(num_verts);
    FrameOffset.clear();
    names.clear();
    for (int32_t i = 0; i < num_frames; ++i) {
      const int32_t type = r.I32();
      int32_t n = 1;
      if (type != 0) {
        n = r.I32();
        if (n <= 0) return Refuse(Format("frame %d: group of %d pictures", i, n));
        // The group's bounding min and max, 4 bytes each.
        r.Skip(8);  // the group's bounding box
        r.Require(static_cast<uint64_t>(n), 4);
        r.Skip(static_cast<size_t>(n) * 4);  // times
      }
      r.Require(static_cast<uint64_t>(n), frame_bytes);
      // Counts the pictures already flattened plus this group's, since each becomes its own frame.
      if (int64_t{3} * num_tris * (static_cast<int64_t>(FrameOffset.size()) + n) > kMDLMaxTotalVertices)
        return Refuse(Format("frame %d: too many vertices in all frames (at most %lld)", i,
                             static_cast<long long>(kMDLMaxTotalVertices)));
      for (int32_t k = 0; k < n; ++k) {
        // The name sits after the two bounding vertices, 8 bytes into the frame header.
        names.push_back(MD2MovementName(r.Sub(r.Position() + 8, 16).Name(16)));
        // Points past the 24-byte header, at the frame's first packed vertex.
        FrameOffset.push_back(r.Position() + kSimpleFrameHeader);
        r.Skip(static_cast<size_t>(frame_bytes));
      }
    }
  } catch (const EBinaryOverrun&) {
    return Refuse("the file ends inside its sections");
  }

  // Counts flattened pictures, so it can exceed the header's frame count.
  FrameCount = static_cast<int32_t>(FrameOffset.size());
  VertexCount = 3 * num_tris;
  SetMovementsFromNames(names);
  return true;
}

void TModelMDL::BuildFrames() {
  TModel::BuildFrames();
  RawBytes.clear();
  RawBytes.shrink_to_fit();
  CornerVertex.clear();
  CornerTexCoords.clear();
  FrameOffset.clear();
}

void TModelMDL::LoadFrame(int32_t frame) {
  // FrameOffset is empty after BuildFrames, so this also ignores calls made after creation.
  if (frame < 0 || frame >= FrameCount || static_cast<size_t>(frame) >= FrameOffset.size()) return;
  // The texture coordinates are the same in every frame; they are copied once, with frame 0.
  if (frame == 0) std::copy(CornerTexCoords.begin(), CornerTexCoords.end(), TexCoords.begin());
  const uint8_t* v = RawBytes.data() + FrameOffset[frame];
  D3DVECTOR* out = Frames[frame].data();
  for (int32_t i = 0; i < VertexCount; ++i) {
    // Bytes 0 to 2 are the coordinates; byte 3, the normal index, is not read.
    const uint8_t* p = v + kTriVertexSize * CornerVertex[i];
    const float x = p[0] * Scale[0] + Translate[0], y = p[1] * Scale[1] + Translate[1],
                z = p[2] * Scale[2] + Translate[2];
    // File (x, y, z) becomes (y, z, x). With scale 0.5 and translate -32, a byte of 128 gives 32.
    out[i] = {y, z, x};
  }
}

}  // namespace kestrane
