#pragma once
// Turning a program name into a file-system path. Names made on Windows use
// '\' and mixed letter case; both '\' and '/' separate folders here, and when
// the exact path does not exist each component is matched without regard to
// case. This is the only place that resolves names against the file system.
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The name with every '\' turned into '/'.
std::string NormalizePath(std::string_view name);
// The existing path the name denotes (exact first, then component by component
// ignoring case), or nothing when no such file or folder exists.
std::optional<std::string> FindPath(std::string_view name);
// FindPath, or the normalized name when nothing matches (so that opening it
// fails with the usual message).
std::string ResolvePath(std::string_view name);
bool FileExists(std::string_view name);       // a regular file
bool DirectoryExists(std::string_view name);  // a folder
// Joins a folder and a (relative) name with one '/'.
std::string JoinPath(std::string_view folder, std::string_view name);

// While one lives on a thread, the folder listings FindPath reads there to
// match a name without regard to case are kept and reused: a long load (a map
// naming thousands of missing textures, each looked for in several folders)
// reads each folder once instead of once per name. For a span in which the
// program itself creates no files.
class TFolderListingCache {
 public:
  TFolderListingCache();
  ~TFolderListingCache();
  TFolderListingCache(const TFolderListingCache&) = delete;
  TFolderListingCache& operator=(const TFolderListingCache&) = delete;

 private:
  bool outermost_;
};

// The folder of the running program's file (with its trailing delimiter), read
// once from /proc/self/exe; empty when that cannot be read.
const std::string& ProgramFolder();

}  // namespace kestrane
