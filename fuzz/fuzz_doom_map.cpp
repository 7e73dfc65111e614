// Doom-family maps: every map of the input WAD (the first few) read in the
// Doom layout or, for inputs of odd length, the Hexen one; the texture
// directory, the whole geometry (walls, outlines joined and cut), the player
// start and a point lookup.
#include <memory>
#include <string>

#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "core/exception.h"
#include "core/stream.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(data, static_cast<int64_t>(size));
    TGameWad wad(std::move(stream), "in.wad");
    TMapTextureDirectory dir;
    dir.Read(wad);
    int maps = 0;
    for (int i = 0; i < wad.Count() && maps < 4; ++i) {
      const std::string name = LumpName(wad.Lump(i).name);
      if (!IsMapMarker(name)) continue;
      ++maps;
      try {
        TDoomMap map = ReadDoomMap(wad, "in.wad", name, size % 2 ? 2 : 0);
        if (const TMapThing* start = FindPlayerStart(map)) SectorAt(map, start->x, start->y);
        // Budgets a sixteenth of the importer's: the sanitizers run ten times
        // slower, and the budget's ends are reached all the same.
        BuildMapGeometry(map, dir, 32, kSectorWorkBudget / 16, kMapWorkBudget / 16);
      } catch (const Exception&) {
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
