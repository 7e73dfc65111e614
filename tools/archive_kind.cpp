/*
 * Chooses the archive reader for a file from its first four bytes (PAK, zip, or a BSP map named
 * .bsp), then from the WAD detector. The stream's block ends before DetectWadKind is called, and a
 * file that matches nothing throws.
 */
#include "tools/archive_kind.h"

#include <cstring>

#include "archives/archive_messages.h"
#include "archives/game_wad.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "core/tr.h"

namespace kestrane::tool {

TArchiveKind ArchiveKindOf(const std::string& file) {
  {
    TFileStream f(ResolvePath(file), fmOpenRead | fmShareDenyWrite);
    uint8_t head[4] = {};
    if (f.Read(head, 4) == 4) {
      int32_t version;
      std::memcpy(&version, head, 4);
      if (std::memcmp(head, "PACK", 4) == 0) return TArchiveKind::akPak;
      if (std::memcmp(head, "PK\3\4", 4) == 0 || std::memcmp(head, "PK\5\6", 4) == 0) return TArchiveKind::akPk3;
      // A BSP header without the .bsp extension, or a file shorter than four bytes, falls through
      // to the WAD detection below.
      bool map = version == 29 || version == 30 || std::memcmp(head, "IBSP", 4) == 0;
      if (map && SameText(ExtractFileExt(file), ".bsp")) return TArchiveKind::akPak;
    }
  }
  const TWadKind kind = DetectWadKind(file);
  if (kind == TWadKind::OwnArchive) return TArchiveKind::akOwnArchive;
  if (IsGameWad(kind)) return TArchiveKind::akGameWad;
  throw Exception(Format(Tr(msg::kFileWrongType), file.c_str()));
}

}  // namespace kestrane::tool
