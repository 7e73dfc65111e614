/*
 * Builds model files byte by byte for the tests. Bytes appends integers, floats and fixed-width
 * zero-padded names in host byte order to a growing buffer, and can overwrite a 32-bit word
 * already written. MD2Builder turns skins, texture coordinates, triangles and frames into an MD2
 * image whose header counts and section offsets agree with the sections it writes. SimpleMD2 fills
 * a builder with a small regular model, and MakeVRT writes a VRT buffer of numbered 32-byte
 * records. SameBits compares floats by bit pattern, so a NaN equals the same NaN and 0 differs
 * from -0.
 */
#pragma once
// Small model files built in code: an MD2 writer whose every header field can
// be overridden, VRT records, and helpers shared by the model tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/vecmath.h"

namespace kestrane::testing {

class Bytes {
 public:
  std::vector<uint8_t> data;
  // Each writer copies the value's in-memory bytes, so the output is in the host's byte order
  // (little-endian on x86).
  void I32(int32_t v) { Raw(&v, 4); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I16(int16_t v) { Raw(&v, 2); }
  void F32(float v) { Raw(&v, 4); }
  void U8(uint8_t v) { data.push_back(v); }
  void Raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
  // Writes s into exactly field bytes: shorter names are padded with NUL and longer ones cut, so a
  // name of field or more characters has no terminating zero.
  void Name(const std::string& s, size_t field) {
    std::string f = s;
    f.resize(field, '\0');
    Raw(f.data(), field);
  }
  // Overwrites four bytes in place without bounds checks, so at + 4 must not exceed data.size().
  void PutI32(size_t at, int32_t v) { std::memcpy(data.data() + at, &v, 4); }
};

struct MD2Vertex {
  uint8_t x, y, z;
};
struct MD2Frame {
  float scale[3] = {1, 1, 1};
  float translate[3] = {0, 0, 0};
  std::string name;
  std::vector<MD2Vertex> vertices;
};
struct MD2Tri {
  int16_t v[3];
  int16_t t[3];
};

// A consistent MD2 file; the header fields may be overridden afterwards with
// Bytes::PutI32 at the offsets below.
struct MD2Builder {
  // Byte offsets of the 17 header words, for overriding a built file; together they make a 68-byte
  // header, which is where Build places the first section.
  enum Field {
    kMagic = 0,
    kVersion = 4,
    kSkinWidth = 8,
    kSkinHeight = 12,
    kFrameSize = 16,
    kNumSkins = 20,
    kNumVertices = 24,
    kNumST = 28,
    kNumTris = 32,
    kNumGlCmds = 36,
    kNumFrames = 40,
    kOfsSkins = 44,
    kOfsST = 48,
    kOfsTris = 52,
    kOfsFrames = 56,
    kOfsGlCmds = 60,
    kOfsEnd = 64
  };
  int32_t skin_width = 256, skin_height = 256, version = 8;
  std::vector<std::string> skins;
  std::vector<std::pair<int16_t, int16_t>> st;
  std::vector<MD2Tri> tris;
  std::vector<MD2Frame> frames;
  int32_t vertices_per_frame = -1;  // -1: from the first frame

  std::vector<uint8_t> Build() const {
    // Vertex count for the header and for every frame: the explicit value when set, otherwise the
    // first frame's size, or 0 with no frames.
    int32_t nv = vertices_per_frame >= 0 ? vertices_per_frame
                 : frames.empty()        ? 0
                                         : static_cast<int32_t>(frames[0].vertices.size());
    // A frame is 12 bytes of scale, 12 of translate, a 16-byte name and 4 bytes per vertex; for
    // example 3 vertices give 40 + 12 = 52.
    int32_t frame_size = 40 + 4 * nv;
    Bytes b;
    b.Raw("IDP2", 4);
    b.I32(version);
    b.I32(skin_width);
    b.I32(skin_height);
    b.I32(frame_size);
    b.I32(static_cast<int32_t>(skins.size()));
    b.I32(nv);
    b.I32(static_cast<int32_t>(st.size()));
    b.I32(static_cast<int32_t>(tris.size()));
    b.I32(0);
    b.I32(static_cast<int32_t>(frames.size()));
    // Sections follow the header as skins (64 bytes each), texture coordinates (4), triangles (12)
    // and frames (frame_size); SimpleMD2(2, 3) gives skins and ST at 68, triangles at 80, frames
    // at 92 and the end at 92 + 2 * 52 = 196.
    int32_t ofs_skins = 68, ofs_st = ofs_skins + 64 * static_cast<int32_t>(skins.size());
    int32_t ofs_tris = ofs_st + 4 * static_cast<int32_t>(st.size());
    int32_t ofs_frames = ofs_tris + 12 * static_cast<int32_t>(tris.size());
    int32_t ofs_end = ofs_frames + frame_size * static_cast<int32_t>(frames.size());
    // The GL command offset and the end offset both get ofs_end, so the GL command section is
    // empty, matching the count of 0 written above.
    for (int32_t o : {ofs_skins, ofs_st, ofs_tris, ofs_frames, ofs_end, ofs_end}) b.I32(o);
    for (auto& s : skins) b.Name(s, 64);
    for (auto& [s, t] : st) {
      b.I16(s);
      b.I16(t);
    }
    for (auto& t : tris) {
      for (int16_t v : t.v) b.I16(v);
      for (int16_t v : t.t) b.I16(v);
    }
    for (auto& f : frames) {
      for (float v : f.scale) b.F32(v);
      for (float v : f.translate) b.F32(v);
      b.Name(f.name, 16);
      for (int32_t j = 0; j < nv; ++j) {
        // Frames with fewer vertices than nv are padded with zero vertices and extra ones are
        // dropped, so every frame is exactly frame_size bytes; the fourth byte of each vertex, the
        // MD2 normal index, is always 0.
        MD2Vertex v = j < static_cast<int32_t>(f.vertices.size()) ? f.vertices[j] : MD2Vertex{0, 0, 0};
        b.U8(v.x);
        b.U8(v.y);
        b.U8(v.z);
        b.U8(0);
      }
    }
    return b.data;
  }
};

// A model of n frames with v vertices per frame and one triangle per three
// vertices, frame f holding vertex j at (j, f, 0) scaled by the frame's scale.
inline MD2Builder SimpleMD2(int frames, int vertices, const std::vector<std::string>& names = {}) {
  MD2Builder m;
  // Every triangle shares these three texture coordinates; a vertex count not divisible by three
  // leaves the last one or two vertices out of all triangles.
  m.st = {{0, 0}, {128, 64}, {256, 256}};
  for (int i = 0; i + 2 < vertices; i += 3)
    m.tris.push_back({{static_cast<int16_t>(i), static_cast<int16_t>(i + 1), static_cast<int16_t>(i + 2)}, {0, 1, 2}});
  for (int f = 0; f < frames; ++f) {
    MD2Frame fr;
    // Default names put the index's last digit first, so frame 12 becomes "frame21" and frame 3
    // becomes "frame30".
    fr.name = f < static_cast<int>(names.size()) ? names[f] : "frame" + std::to_string(f % 10) + std::to_string(f / 10);
    fr.scale[0] = 0.5f;
    fr.scale[1] = 2.0f;
    fr.scale[2] = 1.0f;
    fr.translate[0] = 1.0f;
    fr.translate[1] = -3.0f;
    fr.translate[2] = 0.25f;
    for (int j = 0; j < vertices; ++j)
      fr.vertices.push_back({static_cast<uint8_t>(j), static_cast<uint8_t>(f), static_cast<uint8_t>(j + f)});
    m.frames.push_back(fr);
  }
  return m;
}

// VRT: 4 unread bytes, the primitive type, 32-byte records.
inline std::vector<uint8_t> MakeVRT(int32_t type, int records, size_t extra = 0) {
  Bytes b;
  // Records start at byte 8, after this word and the type.
  b.I32(0x12345678);
  b.I32(type);
  // Record r holds position (r, 10r, -r), normal (0, 1, 0) and texture coordinates (0.5r, 0.25r);
  // record 1, for example, is (1, 10, -1) with (0.5, 0.25).
  for (int r = 0; r < records; ++r) {
    b.F32(static_cast<float>(r));       // x
    b.F32(static_cast<float>(10 * r));  // y
    b.F32(static_cast<float>(-r));      // z
    b.F32(0);                           // normal
    b.F32(1);
    b.F32(0);
    b.F32(0.5f * r);   // tu
    b.F32(0.25f * r);  // tv
  }
  // extra appends that many 0xEE bytes after the last record, giving a length that is not a whole
  // number of records.
  for (size_t i = 0; i < extra; ++i) b.U8(0xEE);
  return b.data;
}

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

}  // namespace kestrane::testing
