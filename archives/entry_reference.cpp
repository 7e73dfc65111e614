/*
 * Builds, splits and reads entry references of the form ->container::entry. ReadArchiveEntry picks
 * a reader by what the container is: a ZIP first, then a Doom-family game WAD, then the program's
 * own archive, and anything else as a PAK directory. It throws the program's not-found message
 * when the entry is absent. OpenEntryReference splits a reference and wraps those bytes in a
 * memory stream.
 */
#include "archives/entry_reference.h"

#include "archives/archive_messages.h"
#include "archives/game_wad.h"
#include "archives/pak_dir.h"
#include "archives/pk3.h"
#include "archives/wad.h"
#include "core/paths.h"
#include "core/strutil.h"

namespace kestrane {

// A reference passed as name gives only its entry part, and its own container is dropped:
// container "a.wad" with name "->b.pak::WALL" gives "->a.wad::WALL".
std::string MakeEntryReference(std::string_view container, std::string_view name) {
  std::string c, n;
  if (SplitEntryReference(name, c, n)) return "->" + std::string(container) + "::" + n;
  return "->" + std::string(container) + "::" + std::string(name);
}

bool SplitEntryReference(std::string_view text, std::string& container, std::string& name) {
  if (text.size() < 6 || text.substr(0, 2) != "->") return false;
  // The last "::" that starts after the "->".
  for (size_t i = text.size() - 1; i >= 3; --i) {
    if (text[i] == ':' && text[i - 1] == ':') {
      size_t at = i - 1;
      if (at < 2) return false;
      // Scanning from the end makes the last pair win: "->x::y::z" gives container "x::y" and name
      // "z"; "->::abc" leaves the container empty and "->abc::" the name.
      container.assign(text.substr(2, at - 2));
      name.assign(text.substr(at + 2));
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> ReadArchiveEntry(const std::string& container, std::string_view name) {
  std::string path = ResolvePath(container);
  if (IsZipFile(path)) {
    std::shared_ptr<const TPk3Archive> zip = OpenPk3Shared(path);
    const int i = zip->Find(name);
    if (i < 0) throw Exception(Format(msg::kEntryReferenceNotFound, std::string(name).c_str(), container.c_str()));
    return zip->Read(i);
  }
  // Only a non-ZIP container is probed for its WAD kind; whatever matches none of the kinds falls
  // through to the PAK reader.
  const TWadKind kind = DetectWadKind(path);
  if (IsGameWad(kind)) {
    TGameWad wad(path);
    int i = wad.FindNormal(name);
    if (i < 0) throw Exception(Format(msg::kEntryReferenceNotFound, std::string(name).c_str(), container.c_str()));
    return wad.ReadLump(i);
  }
  if (kind == TWadKind::OwnArchive) {
    auto wad = TWad::CreateFromFile(path);
    TMemoryStream m;
    wad->ExtractLump(name, m);
    return m.TakeBytes();
  }
  TPakDir dir(path);
  TPakEntryHandle h;
  if (!dir.OpenEntry(h, name))
    throw Exception(Format(msg::kEntryReferenceNotFound, std::string(name).c_str(), container.c_str()));
  // The entry's own bytes; an entry is never read past the end of its file.
  int64_t size = dir.EntrySize(h);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  // A zero-size entry yields an empty vector without any read.
  if (size > 0 && !dir.ReadEntry(h, out.data(), size))
    throw Exception(Format(msg::kEntryReferenceNotFound, std::string(name).c_str(), container.c_str()));
  dir.CloseEntry(h);
  return out;
}

std::unique_ptr<TMemoryStream> OpenEntryReference(std::string_view reference) {
  std::string container, name;
  if (!SplitEntryReference(reference, container, name))
    throw Exception(Format(msg::kNotAnEntryReference, std::string(reference).c_str()));
  return std::make_unique<TMemoryStream>(ReadArchiveEntry(container, name));
}

}  // namespace kestrane
