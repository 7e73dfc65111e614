#pragma once
// Which reader an archive file needs, for the archive-* commands.
#include <string>

namespace kestrane::tool {

enum class TArchiveKind { akPak, akOwnArchive, akGameWad, akPk3 };

// A PAK or a version 29/30 or "IBSP" BSP map; a PK3 (zip); the program's own archive; a
// Doom-family game WAD. Anything else raises the program's "unsuitable type"
// exception (a missing file: the file error).
TArchiveKind ArchiveKindOf(const std::string& file);

}  // namespace kestrane::tool
