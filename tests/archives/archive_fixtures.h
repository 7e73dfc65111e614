/*
 * Builds byte images of archives in memory for tests: a PAK, a BSP with a texture lump, a game WAD
 * and a picture made of columns of posts. Each builder appends to one Bytes vector with Add32,
 * Add16 and AddName. It reserves header or table slots first and fills them with Put32 once the
 * offsets they name are known. Put32 grows the vector when needed, so a slot can be patched at any
 * position. Its four bytes are the int32 copied in host byte order, while Add16 always writes the
 * low byte first.
 */
#pragma once
// Small archives built in test code: PAK files, version-29 BSP maps, game WADs.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "tests/temp_dir.h"

namespace kestrane::test {

using Bytes = std::vector<uint8_t>;

// Grows the vector with zeros when it is too short, so an offset past the end leaves a zero gap;
// at=10 on a 4-byte vector gives 14 bytes.
inline void Put32(Bytes& b, size_t at, int32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}
inline void Add32(Bytes& b, int32_t v) { Put32(b, b.size(), v); }
// Writes the low byte first on any host, so -1 becomes FF FF.
inline void Add16(Bytes& b, int16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
// Writes exactly field bytes: a longer name is cut and a shorter one is zero-padded, so a name of
// exactly field length gets no terminator.
inline void AddName(Bytes& b, const std::string& name, size_t field) {
  for (size_t i = 0; i < field; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A PAK: header, the data of each entry, then the directory.
inline Bytes MakePak(const std::vector<std::pair<std::string, Bytes>>& entries) {
  Bytes b = {'P', 'A', 'C', 'K'};
  // These two zero words are slots for the directory offset and the directory length, patched at
  // the end once both are known.
  Add32(b, 0);
  Add32(b, 0);
  std::vector<int32_t> offsets;
  for (auto& [name, data] : entries) {
    // The first entry's data starts right after the 12-byte header, at offset 12.
    offsets.push_back(static_cast<int32_t>(b.size()));
    b.insert(b.end(), data.begin(), data.end());
  }
  int32_t dir = static_cast<int32_t>(b.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    AddName(b, entries[i].first, 56);
    Add32(b, offsets[i]);
    Add32(b, static_cast<int32_t>(entries[i].second.size()));
  }
  Put32(b, 4, dir);
  // Each directory record is 56 name bytes plus an offset and a size, 64 bytes in all, so two
  // entries give 128.
  Put32(b, 8, static_cast<int32_t>(entries.size() * 64));
  return b;
}

struct MipTexture {
  std::string name;
  int width, height;
  uint8_t fill;  // every texel of level 0
};

// A version-29 (or 30) BSP whose texture lump holds the given textures; a
// texture with width 0 becomes a missing entry (offset -1).
inline Bytes MakeBsp(const std::vector<MipTexture>& textures, int32_t version = 29) {
  // The version word and the lump slots start as 160 zero bytes; only the pair at 20 and 24 is
  // filled, and the texture lump starts right after, at 160.
  Bytes b(160, 0);
  Put32(b, 0, version);
  int32_t lump = 160;
  Bytes t;
  // The lump opens with the texture count and then one 4-byte slot per texture, holding offsets
  // relative to the lump's start.
  Add32(t, static_cast<int32_t>(textures.size()));
  size_t table = t.size();
  t.resize(t.size() + 4 * textures.size());
  for (size_t i = 0; i < textures.size(); ++i) {
    const MipTexture& m = textures[i];
    if (m.width == 0) {
      Put32(t, table + 4 * i, -1);
      continue;
    }
    // For a single texture this is 8: the count word plus one slot.
    Put32(t, table + 4 * i, static_cast<int32_t>(t.size()));
    AddName(t, m.name, 16);
    Add32(t, m.width);
    Add32(t, m.height);
    // All four mip offsets are 40, the size of the name, the two dimensions and these four words,
    // so every level points at the level-0 texels.
    for (int k = 0; k < 4; ++k) Add32(t, 40);
    t.insert(t.end(), static_cast<size_t>(m.width * m.height), m.fill);
  }
  Put32(b, 20, lump);
  Put32(b, 24, static_cast<int32_t>(t.size()));
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

struct Lump {
  std::string name;
  Bytes data;
};

// A Doom-family game WAD: header, lump data, directory.
inline Bytes MakeGameWad(const std::vector<Lump>& lumps, const char* tag = "IWAD") {
  // The four tag bytes are followed by the lump count and a slot for the directory offset.
  Bytes b(tag, tag + 4);
  Add32(b, static_cast<int32_t>(lumps.size()));
  Add32(b, 0);
  std::vector<int32_t> offsets;
  for (auto& l : lumps) {
    offsets.push_back(static_cast<int32_t>(b.size()));
    b.insert(b.end(), l.data.begin(), l.data.end());
  }
  Put32(b, 8, static_cast<int32_t>(b.size()));
  for (size_t i = 0; i < lumps.size(); ++i) {
    // An empty lump records offset 0 rather than its position, which the F_START listing in the
    // tool test expects.
    Add32(b, lumps[i].data.empty() ? 0 : offsets[i]);
    Add32(b, static_cast<int32_t>(lumps[i].data.size()));
    AddName(b, lumps[i].name, 8);
  }
  return b;
}

// A Doom picture: columns of posts (top, pixels...).
struct Post {
  int top;
  Bytes pixels;
};
// Four 16-bit header words come first, then a 4-byte offset per column; each column is its posts
// followed by 255, and columns beyond the vector hold only that 255.
inline Bytes MakePicture(int w, int h, int left, int top, const std::vector<std::vector<Post>>& columns) {
  Bytes b;
  Add16(b, static_cast<int16_t>(w));
  Add16(b, static_cast<int16_t>(h));
  Add16(b, static_cast<int16_t>(left));
  Add16(b, static_cast<int16_t>(top));
  size_t table = b.size();
  b.resize(b.size() + 4 * static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    Put32(b, table + 4 * static_cast<size_t>(x), static_cast<int32_t>(b.size()));
    if (x < static_cast<int>(columns.size()))
      for (const Post& p : columns[static_cast<size_t>(x)]) {
        // A post is its top, its pixel count, a zero pad byte, the pixels and a trailing zero; top
        // and count are cut to one byte.
        b.push_back(static_cast<uint8_t>(p.top));
        b.push_back(static_cast<uint8_t>(p.pixels.size()));
        b.push_back(0);
        b.insert(b.end(), p.pixels.begin(), p.pixels.end());
        b.push_back(0);
      }
    b.push_back(255);
  }
  return b;
}

}  // namespace kestrane::test
