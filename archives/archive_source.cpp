/*
 * Serves names from one archive by reading the whole entry into a memory stream and treating any
 * failed read as absence. Chooses between that and the folder's PK3 set for a container.
 */
#include "archives/archive_source.h"

#include "archives/entry_reference.h"
#include "archives/pk3.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/strutil.h"

namespace kestrane {

std::unique_ptr<TStream> TArchiveSource::Open(std::string_view name) {
  // A name that fails NameStaysInside is refused before the archive is read.
  if (!NameStaysInside(name)) return nullptr;
  try {
    return std::make_unique<TMemoryStream>(ReadArchiveEntry(Container, name));
  } catch (const Exception&) {
    return nullptr;  // no such entry: the caller tries its next name
  }
}

std::string TArchiveSource::Locate(std::string_view name) {
  if (!Open(name)) return "";
  return MakeEntryReference(Container, name);
}

std::unique_ptr<TFileSource> MakeArchiveSource(const std::string& container) {
  const std::string path = ResolvePath(container);
  if (IsZipFile(path)) return std::make_unique<TPk3Set>(ExtractFilePath(path), path);
  return std::make_unique<TArchiveSource>(path);
}

}  // namespace kestrane
