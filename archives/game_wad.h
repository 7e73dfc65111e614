#pragma once
// Doom-family game WADs: "IWAD" or "PWAD", the lump count at 4, the directory
// offset at 8, and a directory of 16-byte entries (offset, size, 8-byte name).
// Not to be confused with the program's own compressed archive (wad.h), which
// shares the "PWAD" tag; DetectWadKind tells them apart.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archives/wad_kind.h"
#include "core/stream.h"

namespace kestrane {

struct TGameLump {
  int32_t offset = 0;
  int32_t size = 0;
  std::string name;  // the 8 name bytes up to the first zero (or all 8)
};

// The normal form lumps are compared in: the name up to its first zero, in
// capitals, with "/", "[", "\" and "]" each made "-".
std::string LumpName(std::string_view raw);
// The same form for a name asked for, not cut to eight characters (a longer
// name then matches no lump).
std::string NormalLumpName(std::string_view name);

// What the file is (wad_kind.h): not a WAD without the tag; the program's own
// archive when the directory the header gives does not fit the file; not a
// WAD when a directory entry has a name byte no game uses or lies outside the
// file; otherwise the game by the lumps present (SCRIPTS, D_STRIFE, BEHAVIOR,
// MAPE1, M_DOOM in that order of precedence). A file too short to be read
// raises the "unsuitable type" exception with the file's name.
TWadKind DetectWadKind(const std::string& file_name);
// The same on a stream (from 0); name goes into the message.
TWadKind DetectWadKind(TStream& stream, const std::string& name);

// A game WAD's directory, read once; lumps are read on demand and never from
// outside the file (entries whose data lies outside it were left out).
class TGameWad {
 public:
  // Raises the "unsuitable type" exception for a file that is no game WAD.
  explicit TGameWad(const std::string& file_name);
  explicit TGameWad(std::unique_ptr<TStream> stream, const std::string& name = "");

  int Count() const { return static_cast<int>(lumps_.size()); }
  const TGameLump& Lump(int index) const { return lumps_.at(static_cast<size_t>(index)); }
  const std::vector<TGameLump>& Lumps() const { return lumps_; }
  // The first lump whose name is exactly name (as stored, up to its zero), or -1.
  int FindFirst(std::string_view name, int from = 0) const;
  // The first lump whose normal form equals the normal form of name, or -1.
  int FindNormal(std::string_view name, int from = 0) const;
  std::vector<uint8_t> ReadLump(int index);
  int64_t FileSize() const { return file_size_; }

 private:
  void ReadDirectory(const std::string& name);
  std::unique_ptr<TStream> stream_;
  int64_t file_size_ = 0;
  std::vector<TGameLump> lumps_;
};

}  // namespace kestrane
