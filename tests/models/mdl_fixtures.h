#pragma once
// A small Quake MDL writer for the tests: single and grouped skins, simple
// and grouped frames, every header field open to be spoiled afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/models/model_fixtures.h"

namespace kestrane::testing {

struct MDLSkin {
  std::vector<std::vector<uint8_t>> pictures;  // one: a single skin; more: a group
  bool grouped = false;
};
struct MDLFrame {
  std::string name;
  std::vector<MD2Vertex> vertices;
};
struct MDLFrameEntry {
  std::vector<MDLFrame> pictures;  // one and not grouped: a simple frame
  bool grouped = false;
};
struct MDLTexCoord {
  int32_t onseam, s, t;
};
struct MDLTri {
  int32_t front;
  int32_t v[3];
};

struct MDLBuilder {
  enum Field {
    kMagic = 0,
    kVersion = 4,
    kNumSkins = 48,
    kSkinWidth = 52,
    kSkinHeight = 56,
    kNumVerts = 60,
    kNumTris = 64,
    kNumFrames = 68
  };
  int32_t skin_width = 8, skin_height = 4;
  float scale[3] = {0.5f, 2.0f, 1.0f};
  float translate[3] = {1.0f, -3.0f, 0.25f};
  std::vector<MDLSkin> skins;
  std::vector<MDLTexCoord> st;
  std::vector<MDLTri> tris;
  std::vector<MDLFrameEntry> frames;

  std::vector<uint8_t> Build() const {
    Bytes b;
    b.Raw("IDPO", 4);
    b.I32(6);
    for (float v : scale) b.F32(v);
    for (float v : translate) b.F32(v);
    b.F32(10);                             // bounding radius
    for (int i = 0; i < 3; ++i) b.F32(0);  // eye position
    b.I32(static_cast<int32_t>(skins.size()));
    b.I32(skin_width);
    b.I32(skin_height);
    b.I32(static_cast<int32_t>(st.size()));
    b.I32(static_cast<int32_t>(tris.size()));
    b.I32(static_cast<int32_t>(frames.size()));
    b.I32(0);  // synctype
    b.I32(0);  // flags
    b.F32(1);  // size
    for (const auto& s : skins) {
      b.I32(s.grouped ? 1 : 0);
      if (s.grouped) {
        b.I32(static_cast<int32_t>(s.pictures.size()));
        for (size_t i = 0; i < s.pictures.size(); ++i) b.F32(0.1f * (i + 1));
      }
      for (const auto& p : s.pictures) b.Raw(p.data(), p.size());
    }
    for (const auto& t : st) {
      b.I32(t.onseam);
      b.I32(t.s);
      b.I32(t.t);
    }
    for (const auto& t : tris) {
      b.I32(t.front);
      for (int32_t v : t.v) b.I32(v);
    }
    auto simple = [&](const MDLFrame& f) {
      for (int i = 0; i < 8; ++i) b.U8(0);  // bounding box
      b.Name(f.name, 16);
      for (const auto& v : f.vertices) {
        b.U8(v.x);
        b.U8(v.y);
        b.U8(v.z);
        b.U8(0);
      }
    };
    for (const auto& f : frames) {
      b.I32(f.grouped ? 1 : 0);
      if (f.grouped) {
        b.I32(static_cast<int32_t>(f.pictures.size()));
        for (int i = 0; i < 8; ++i) b.U8(0);
        for (size_t i = 0; i < f.pictures.size(); ++i) b.F32(0.1f * (i + 1));
      }
      for (const auto& p : f.pictures) simple(p);
    }
    return b.data;
  }
};

// Four vertices, two triangles (the second facing back, with vertex 3 on
// the seam), one 8 x 4 skin whose pixel i is i, and n simple frames named
// "walk1", "walk2", ... where frame f puts vertex j at (j, f, j + f).
inline MDLBuilder SimpleMDL(int n) {
  MDLBuilder m;
  std::vector<uint8_t> pixels(32);
  for (int i = 0; i < 32; ++i) pixels[i] = static_cast<uint8_t>(i);
  m.skins.push_back({{pixels}, false});
  m.st = {{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {1, 1, 3}};
  m.tris = {{1, {0, 1, 2}}, {0, {1, 2, 3}}};
  for (int f = 0; f < n; ++f) {
    MDLFrame fr{"walk" + std::to_string(f + 1), {}};
    for (int j = 0; j < 4; ++j)
      fr.vertices.push_back({static_cast<uint8_t>(j), static_cast<uint8_t>(f), static_cast<uint8_t>(j + f)});
    m.frames.push_back({{fr}, false});
  }
  return m;
}

}  // namespace kestrane::testing
