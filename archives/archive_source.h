#pragma once
// A TFileSource over one PAK, BSP, WAD or PK3 file, for a model opened from
// inside it: its skins, the other parts of a player and their text files
// come from the same archive. PK3 files read their folder's PK3 set instead
// (TPk3Set), as the game reads them.
#include <memory>
#include <string>

#include "core/file_source.h"

namespace kestrane {

class TArchiveSource : public TFileSource {
 public:
  explicit TArchiveSource(std::string container) : Container(std::move(container)) {}
  std::unique_ptr<TStream> Open(std::string_view name) override;
  std::string Locate(std::string_view name) override;

 private:
  std::string Container;
};

// The source for models inside container: the PK3 set of its folder (the
// container itself last, so it wins) when it is a zip, else the archive alone.
std::unique_ptr<TFileSource> MakeArchiveSource(const std::string& container);

}  // namespace kestrane
