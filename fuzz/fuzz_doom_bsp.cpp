// A map's BSP lumps read against the map, and, when the tree holds, visits
// from its things' places in several directions and from a point outside
// it: a broken tree must be refused, a kept one walked without a hang.
#include <numbers>

#include "archives/doom_bsp.h"
#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "core/exception.h"
#include "fuzz/archive_fuzz_util.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzing::WriteInput("in.wad", data, size);
  try {
    TGameWad wad(path);
    for (int i = 0; i < wad.Count(); ++i) {
      const std::string name = LumpName(wad.Lump(i).name);
      if (!IsMapMarker(name)) continue;
      const TDoomMap map = ReadDoomMap(wad, path, name, DetectWadKind(path));
      TMapBsp bsp;
      if (ReadMapBsp(wad, name, map, bsp) != TBspOutcome::bspOk) return 0;
      TBspVisibility visibility(std::move(bsp), map);
      TBspEye eye;
      int n = 0;
      for (const TMapThing& t : map.things) {
        if (++n > 8) break;
        eye.x = t.x, eye.y = t.y;
        for (double half : {0.9, 4.0}) {
          eye.angle = t.angle * std::numbers::pi / 180;
          eye.half_width = half;
          visibility.Visit(eye);
        }
      }
      eye.x = 40000, eye.y = -40000, eye.half_width = 0.5;
      visibility.Visit(eye);
      return 0;
    }
  } catch (const Exception&) {
  }
  return 0;
}
