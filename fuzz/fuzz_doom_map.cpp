// Doom-family maps: every map of the input WAD (the first few) read in the
// Doom layout or, for inputs of odd length, the Hexen one; the texture
// directory, the whole geometry (walls, outlines joined and cut), the player
// start and a point lookup; then the first map imported into a scene (its
// textures, merge targets and registry), as map-import does, or as the
// viewer shows it (sky and things too) and drawn once.
#include <unistd.h>

#include <memory>
#include <string>

#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "core/exception.h"
#include "core/stream.h"
#include "scene/doom_map_import.h"
#include "scene/recording_device.h"
#include "scene/scene.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(data, static_cast<int64_t>(size));
    TGameWad wad(std::move(stream), "in.wad");
    TMapTextureDirectory dir;
    dir.Read(wad);
    int maps = 0;
    std::string first_map;
    for (int i = 0; i < wad.Count() && maps < 4; ++i) {
      const std::string name = LumpName(wad.Lump(i).name);
      if (!IsMapMarker(name)) continue;
      ++maps;
      if (first_map.empty()) first_map = name;
      try {
        TDoomMap map = ReadDoomMap(wad, "in.wad", name, size % 2 ? TWadKind::Hexen : TWadKind::Doom);
        if (const TMapThing* start = FindPlayerStart(map)) SectorAt(map, start->x, start->y);
        // Budgets a sixteenth of the importer's: the sanitizers run ten times
        // slower, and the budget's ends are reached all the same.
        BuildMapGeometry(map, dir, 32, kSectorWorkBudget / 16, kMapWorkBudget / 16);
      } catch (const Exception&) {
      }
    }
    if (!first_map.empty()) {
      // The importer reads the WAD by name, as the tool does.
      static const std::string path = "/tmp/fuzz_doom_map-" + std::to_string(::getpid()) + ".wad";
      TFileStream out(path, fmCreate);
      out.WriteBuffer(data, static_cast<int64_t>(size));
      TRecordingDXDraw dx;
      dx.Initialize();
      TD3DScene scene(&dx);
      // Half the inputs are shown as played: the sky, its surfaces and the
      // things' sprites, drawn once.
      scene.WantMapScenery = size % 4 < 2;
      try {
        ImportDoomMap(scene, path, "", first_map, 32, 0.3f, true, kSectorWorkBudget / 16, kMapWorkBudget / 16);
        if (scene.WantMapScenery) scene.RenderFrame(0);
      } catch (const Exception&) {
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
