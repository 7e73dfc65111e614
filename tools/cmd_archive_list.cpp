// archive-list: the directory of a PAK or BSP file, of the program's own lump
// archive, or of a Doom-family game WAD.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archives/game_wad.h"
#include "archives/pak_dir.h"
#include "archives/wad.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "tools/archive_kind.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kUsage =
    "archive-list ARCHIVE [--json]\n"
    "  Lists a PAK or BSP file (every entry of the PAK directory built over it, newest first),\n"
    "  the program's own archive (lumps in lookup order) or a Doom-family game WAD (lumps in\n"
    "  directory order, each with its index among the lumps of its name, for archive-extract).\n"
    "  --json   one JSON object (kind, entries or lumps with name, offset, size or length, index)";

int Run(const std::vector<std::string>& args) {
  std::string file;
  bool json = false;
  for (const auto& a : args) {
    if (a == "--json") {
      json = true;
    } else if (IsOption(a)) {
      throw UsageError{"unknown option " + a};
    } else if (file.empty()) {
      file = a;
    } else {
      throw UsageError{"one archive only"};
    }
  }
  if (file.empty()) throw UsageError{"no archive given"};

  Json j;
  j.BeginObject();
  std::string text;
  switch (ArchiveKindOf(file)) {
    case TArchiveKind::akPak: {
      TPakDir dir(file);
      j.Key("kind").String("pak").Key("entries").BeginArray();
      for (int i = dir.Count() - 1; i >= 0; --i) {
        const TPakEntry& e = dir.Entry(i);
        j.BeginObject().Key("name").String(e.name).Key("container").String(dir.Container(e));
        j.Key("offset").Int(e.offset).Key("size").Int(e.size).EndObject();
        text += Format("%10d %10d  %s  (%s)\n", e.offset, e.size, e.name.c_str(), dir.Container(e).c_str());
      }
      j.EndArray();
      break;
    }
    case TArchiveKind::akOwnArchive: {
      auto wad = TWad::CreateFromFile(file);
      j.Key("kind").String("archive").Key("lumps").BeginArray();
      for (int i = 0; i < wad->Count(); ++i) {
        const TWadRecord& r = wad->Record(i);
        j.BeginObject().Key("name").String(r.name).Key("offset").Int(r.offset).Key("length").Int(r.length).EndObject();
        text += Format("%10d %10d  %s\n", r.offset, r.length, r.name.c_str());
      }
      j.EndArray();
      break;
    }
    case TArchiveKind::akGameWad: {
      int kind = DetectWadKind(file);
      TGameWad wad(file);
      j.Key("kind").String("game-wad").Key("wad_kind").Int(kind).Key("lumps").BeginArray();
      text += Format("game WAD of kind %d\n", kind);
      text += Format("%10s %10s  %-8s  %s\n", "offset", "size", "name", "index");
      // Each lump's place among the lumps of its name: what archive-extract --index takes.
      std::map<std::string, int> seen;
      for (const TGameLump& l : wad.Lumps()) {
        const int k = seen[LumpName(l.name)]++;
        j.BeginObject().Key("name").String(l.name).Key("offset").Int(l.offset).Key("size").Int(l.size);
        j.Key("index").Int(k).EndObject();
        text += Format("%10d %10d  %-8s  %d\n", l.offset, l.size, l.name.c_str(), k);
      }
      j.EndArray();
      break;
    }
  }
  j.EndObject();
  if (json)
    std::printf("%s\n", j.Str().c_str());
  else
    std::fputs(text.c_str(), stdout);
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(archive_list, "archive-list", kUsage, Run);

}  // namespace kestrane::tool
