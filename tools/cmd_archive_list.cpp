// archive-list: the directory of a PAK or BSP file, of a PK3, of the program's
// own lump archive, or of a Doom-family game WAD.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archives/game_wad.h"
#include "archives/pak_dir.h"
#include "archives/pk3.h"
#include "archives/wad.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "tools/archive_kind.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kSynopsis = "archive-list ARCHIVE [--json]";
constexpr const char* kDescription =
    "Lists a PAK or BSP file (every entry of the PAK directory built over it, newest first),\n"
    "a PK3 (its files in zip order with their unpacked and stored sizes; names that would\n"
    "leave the archive are not listed),\n"
    "the program's own archive (lumps in lookup order) or a Doom-family game WAD (lumps in\n"
    "directory order, each with its index among the lumps of its name, for archive-extract).";

// Reads the archive once, through the reader that ArchiveKindOf picks, and fills either the JSON
// array or the text lines for each entry, never both. The kind keys of j are set in every case but
// printed only with --json.
int Run(const CLI::App& command, bool json) {
  const std::vector<std::string> operands = Operands(command);
  if (operands.empty()) throw UsageError{"no archive given"};
  if (operands.size() > 1) throw UsageError{"one archive only"};
  const std::string& file = operands[0];

  // The JSON document is built only when asked for: a large directory's
  // entries as JSON values take several times their text.
  Json j = Json::object();
  std::string text;
  // ArchiveKindOf throws for a file it cannot place, and the four cases cover every value of the
  // enum, so the switch has no default. Each case opens its own reader.
  switch (ArchiveKindOf(file)) {
    case TArchiveKind::akPak: {
      TPakDir dir(file);
      j["kind"] = "pak";
      Json& entries = j["entries"] = Json::array();
      // Counting down from Count()-1 gives the reverse of the directory's order, which the
      // description calls newest first. A Count of 0 lists nothing.
      for (int i = dir.Count() - 1; i >= 0; --i) {
        const TPakEntry& e = dir.Entry(i);
        if (json)
          entries.push_back(
              {{"name", e.name}, {"container", dir.Container(e)}, {"offset", e.offset}, {"size", e.size}});
        else
          text += Format("%10d %10d  %s  (%s)\n", e.offset, e.size, e.name.c_str(), dir.Container(e).c_str());
      }
      break;
    }
    case TArchiveKind::akPk3: {
      TPk3Archive zip(file);
      j["kind"] = "pk3";
      Json& entries = j["entries"] = Json::array();
      for (const TPk3Entry& e : zip.Entries()) {
        if (json)
          entries.push_back({{"name", e.Name}, {"size", e.Size}, {"compressed", e.Compressed}});
        else
          text += Format("%10llu %10llu  %s\n", static_cast<unsigned long long>(e.Size),
                         static_cast<unsigned long long>(e.Compressed), e.Name.c_str());
      }
      break;
    }
    case TArchiveKind::akOwnArchive: {
      auto wad = TWad::CreateFromFile(file);
      j["kind"] = "archive";
      Json& lumps = j["lumps"] = Json::array();
      for (int i = 0; i < wad->Count(); ++i) {
        const TWadRecord& r = wad->Record(i);
        if (json)
          lumps.push_back({{"name", r.name}, {"offset", r.offset}, {"length", r.length}});
        else
          text += Format("%10d %10d  %s\n", r.offset, r.length, r.name.c_str());
      }
      break;
    }
    case TArchiveKind::akGameWad: {
      // The WAD kind number comes from a second detection by file name, made before the game WAD
      // reader is opened.
      const int kind = WadKindNumber(DetectWadKind(file));
      TGameWad wad(file);
      j["kind"] = "game-wad";
      j["wad_kind"] = kind;
      Json& lumps = j["lumps"] = Json::array();
      text += Format("game WAD of kind %d\n", kind);
      text += Format("%10s %10s  %-8s  %s\n", "offset", "size", "name", "index");
      // Each lump's place among the lumps of its name: what archive-extract --index takes.
      std::map<std::string, int> seen;
      for (const TGameLump& l : wad.Lumps()) {
        // Post-increment: the first lump of a name gets 0 and its second gets 1. For example, the
        // THINGS lumps of the first and second map get 0 and 1, the K that archive-extract --index
        // expects.
        const int k = seen[LumpName(l.name)]++;
        if (json)
          lumps.push_back({{"name", l.name}, {"offset", l.offset}, {"size", l.size}, {"index", k}});
        else
          text += Format("%10d %10d  %-8s  %d\n", l.offset, l.size, l.name.c_str(), k);
      }
      break;
    }
  }
  // Text goes out with fputs, which adds no newline; every text line built above already ends with
  // one.
  if (json)
    std::printf("%s\n", Dump(j).c_str());
  else
    std::fputs(text.c_str(), stdout);
  return kExitOk;
}

// The flag's bool lives in a shared_ptr held by the returned closure. CLI11 can therefore write it
// after Setup returns, and Run reads the parsed value.
RunFn Setup(CLI::App& command) {
  auto json = std::make_shared<bool>(false);
  command.add_flag("--json", *json,
                   "one JSON object (kind, entries or lumps with name, offset, size or length, compressed, index)");
  return [&command, json] { return Run(command, *json); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(archive_list, "archive-list", kSynopsis, kDescription, Setup);

}  // namespace kestrane::tool
