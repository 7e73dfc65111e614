// archive-extract: one entry's bytes out of a PAK or BSP file, the program's
// own archive ("a|b" reaching into nested archives) or a game WAD.
#include <string>
#include <vector>

#include "archives/archive_messages.h"
#include "archives/game_wad.h"
#include "archives/pak_dir.h"
#include "archives/wad.h"
#include "core/strutil.h"
#include "tools/archive_kind.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kUsage =
    "archive-extract ARCHIVE NAME OUT\n"
    "  Writes the named entry's bytes to OUT: the uncompressed lump of the program's own archive\n"
    "  (\"a|b\" reaches into nested archives), a PAK entry's data, or a game WAD's lump.";

int Run(const std::vector<std::string>& args) {
  if (args.size() != 3) throw UsageError{"ARCHIVE NAME OUT expected"};
  for (const auto& a : args)
    if (IsOption(a)) throw UsageError{"unknown option " + a};
  const std::string& file = args[0];
  const std::string& name = args[1];
  const std::string& out = args[2];
  std::vector<uint8_t> bytes;
  auto not_found = [&]() { return Exception(Format(msg::kEntryReferenceNotFound, name.c_str(), file.c_str())); };
  switch (ArchiveKindOf(file)) {
    case TArchiveKind::akPak: {
      TPakDir dir(file);
      TPakEntryHandle h;
      if (!dir.OpenEntry(h, name)) throw not_found();
      bytes.resize(static_cast<size_t>(dir.EntrySize(h)));
      if (!bytes.empty() && !dir.ReadEntry(h, bytes.data(), static_cast<int64_t>(bytes.size()))) throw not_found();
      break;
    }
    case TArchiveKind::akOwnArchive: {
      auto wad = TWad::CreateFromFile(file);
      TMemoryStream m;
      wad->ExtractLump(name, m);
      bytes = m.TakeBytes();
      break;
    }
    case TArchiveKind::akGameWad: {
      TGameWad wad(file);
      int i = wad.FindNormal(name);
      if (i < 0) throw not_found();
      bytes = wad.ReadLump(i);
      break;
    }
  }
  WriteFileBytes(out, bytes.data(), bytes.size());
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(archive_extract, "archive-extract", kUsage, Run);

}  // namespace kestrane::tool
