#pragma once
// Entry references: "->" container "::" entry, naming a file inside a PAK, BSP
// or WAD archive (or a bitmap resource of a library).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream.h"

namespace kestrane {

// "->%s::%s"; when name is itself a reference, its entry part is used.
std::string MakeEntryReference(std::string_view container, std::string_view name);
// At least 6 characters beginning "->"; the last "::" after the "->" splits
// the container (possibly empty) from the name.
bool SplitEntryReference(std::string_view text, std::string& container, std::string& name);
inline bool IsEntryReference(std::string_view text) {
  std::string c, n;
  return SplitEntryReference(text, c, n);
}

// The bytes an entry reference names, read the way the scene reads archive
// textures: from a Doom-family game WAD (by lump name), from the program's own
// archive ("a|b" reaching into nested archives), or from a PAK or BSP (by
// entry name). Raises an Exception with the program's message when the
// container cannot be read or holds no such entry.
std::unique_ptr<TMemoryStream> OpenEntryReference(std::string_view reference);
// The same with the container and entry already apart.
std::vector<uint8_t> ReadArchiveEntry(const std::string& container, std::string_view name);

}  // namespace kestrane
