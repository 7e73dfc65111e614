#pragma once
// Where a model's companion files (its skins, the other parts of a player,
// animation.cfg) come from: a folder on disk or an archive. Names are relative
// ("models/players/sarge/head.md3"), '/' or '\', compared without regard to
// case; a name that would leave the source ("..", absolute) finds nothing.
#include <memory>
#include <string>
#include <string_view>

#include "core/stream.h"

namespace kestrane {

class TFileSource {
 public:
  virtual ~TFileSource() = default;
  // The file's bytes, or nullptr when the source has no such file.
  virtual std::unique_ptr<TStream> Open(std::string_view name) = 0;
  // A name the scene's picture loader reads the file by (a path, or an entry
  // reference "->ARCHIVE::entry"), or "" when the source has no such file.
  virtual std::string Locate(std::string_view name) = 0;
};

// Whether a relative name stays inside the folder or archive it belongs to:
// not empty, not absolute (no leading '/' or '\', no drive), no ".." part.
bool NameStaysInside(std::string_view name);

// The files below one folder on disk, found as core/paths.h finds them.
class TFolderSource : public TFileSource {
 public:
  explicit TFolderSource(std::string folder) : Folder(std::move(folder)) {}
  std::unique_ptr<TStream> Open(std::string_view name) override;
  std::string Locate(std::string_view name) override;

 private:
  std::string Folder;
};

}  // namespace kestrane
