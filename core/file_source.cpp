/*
 * Resolves relative names against one folder on disk: Locate rejects names that could leave the
 * folder, finds the path through FindPath and accepts only a regular file, and Open loads that
 * file whole into a memory stream.
 */
#include "core/file_source.h"

#include <sys/stat.h>

#include "core/paths.h"
#include "core/strutil.h"

namespace kestrane {

bool NameStaysInside(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive
  // Splits at either separator; only a part that is exactly "..", not "a..b", fails, and a
  // trailing separator leaves an empty last part that passes.
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < name.size() && name[end] != '/' && name[end] != '\\') ++end;
    if (name.substr(start, end - start) == "..") return false;
    if (end >= name.size()) return true;
    start = end + 1;
  }
}

std::string TFolderSource::Locate(std::string_view name) {
  if (!NameStaysInside(name)) return "";
  auto found = FindPath(IncludeTrailingDelimiter(Folder) + std::string(name));
  if (!found) return "";
  struct stat st {};
  if (stat(found->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return *found;
}

std::unique_ptr<TStream> TFolderSource::Open(std::string_view name) {
  const std::string path = Locate(name);
  if (path.empty()) return nullptr;
  auto m = std::make_unique<TMemoryStream>();
  m->LoadFromFile(path);
  return m;
}

}  // namespace kestrane
