// archive-extract: one entry's bytes out of a PAK or BSP file, the program's
// own archive ("a|b" reaching into nested archives), a PK3 or a game WAD.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archives/archive_messages.h"
#include "archives/game_wad.h"
#include "archives/pak_dir.h"
#include "archives/pk3.h"
#include "archives/wad.h"
#include "core/core_messages.h"
#include "core/file_replace.h"
#include "core/strutil.h"
#include "tools/archive_kind.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kSynopsis = "archive-extract ARCHIVE NAME OUT [--index K]";
constexpr const char* kDescription =
    "Writes the named entry's bytes to OUT: the uncompressed lump of the program's own archive\n"
    "(\"a|b\" reaches into nested archives), a PAK entry's data, a PK3 file's unpacked bytes\n"
    "(at most 256 MiB; names that would leave the archive are never found), or a game WAD's lump.";

// The temporary file beside OUT; a folder where it cannot be made reports OUT
// itself, as writing OUT directly would.
TFileStream CreateBeside(const std::string& temp, const std::string& out) {
  try {
    return TFileStream(temp, fmCreate);
  } catch (const EFCreateError&) {
    TFileStream probe(out, fmCreate);  // raises the error naming OUT
    throw;
  }
}

int Run(const CLI::App& command, long long index) {
  const std::vector<std::string> operands = Operands(command);
  if (operands.size() != 3) throw UsageError{"ARCHIVE NAME OUT expected"};
  const std::string& file = operands[0];
  const std::string& name = operands[1];
  const std::string& out = operands[2];
  const std::string shown = index > 0 ? name + " (index " + std::to_string(index) + ")" : name;
  auto not_found = [&]() { return Exception(Format(msg::kEntryReferenceNotFound, shown.c_str(), file.c_str())); };
  const TArchiveKind kind = ArchiveKindOf(file);
  // Names repeat only in game WADs (every map has its THINGS); the other
  // archives answer one entry per name.
  if (index > 0 && kind != TArchiveKind::akGameWad) throw not_found();
  // The entry streams into a file beside OUT, renamed over it when whole: an
  // entry that is missing or fails part-way leaves OUT as it was.
  ReplaceFile(out, [&](const std::string& temp) {
    switch (kind) {
      case TArchiveKind::akPak: {
        TPakDir dir(file);
        TPakEntryHandle h;
        if (!dir.OpenEntry(h, name)) throw not_found();
        TFileStream f = CreateBeside(temp, out);
        std::vector<uint8_t> buf(1 << 16);
        for (int64_t left = dir.EntrySize(h); left > 0;) {
          const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
          if (!dir.ReadEntry(h, buf.data(), n)) throw not_found();
          f.WriteBuffer(buf.data(), n);
          left -= n;
        }
        break;
      }
      case TArchiveKind::akPk3: {
        TPk3Archive zip(file);
        const int i = zip.Find(name);
        if (i < 0) throw not_found();
        const std::vector<uint8_t> bytes = zip.Read(i);
        TFileStream f = CreateBeside(temp, out);
        if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        break;
      }
      case TArchiveKind::akOwnArchive: {
        auto wad = TWad::CreateFromFile(file);
        TFileStream f = CreateBeside(temp, out);
        wad->ExtractLump(name, f);
        break;
      }
      case TArchiveKind::akGameWad: {
        TGameWad wad(file);
        int i = wad.FindNormal(name);
        for (long long k = 0; k < index && i >= 0; ++k) i = wad.FindNormal(name, i + 1);
        if (i < 0) throw not_found();
        const std::vector<uint8_t> bytes = wad.ReadLump(i);
        TFileStream f = CreateBeside(temp, out);
        if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        break;
      }
    }
  });
  return kExitOk;
}

RunFn Setup(CLI::App& command) {
  auto index = std::make_shared<long long>(0);
  command
      .add_option("--index", *index,
                  "a game WAD's K-th lump of that name, counting from 0 in directory order (THINGS\n"
                  "of each map); archive-list shows each lump's K. Default 0.")
      ->type_name("K")
      ->check(IntIn(0, INT32_MAX, "index"));
  return [&command, index] { return Run(command, *index); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(archive_extract, "archive-extract", kSynopsis, kDescription, Setup);

}  // namespace kestrane::tool
