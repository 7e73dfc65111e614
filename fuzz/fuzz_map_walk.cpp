// Walking Doom-family maps: the first map of the input WAD (Doom layout, or
// the Hexen one for inputs of odd length) walked from its player start in
// eight directions and from its first vertices along their lines, falling
// after each move. A walk over any map ends, and never reads outside it.
#include <cmath>
#include <memory>
#include <string>

#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "archives/map_walk.h"
#include "core/exception.h"
#include "core/stream.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(data, static_cast<int64_t>(size));
    TGameWad wad(std::move(stream), "in.wad");
    for (int i = 0; i < wad.Count(); ++i) {
      const std::string name = LumpName(wad.Lump(i).name);
      if (!IsMapMarker(name)) continue;
      const TDoomMap map = ReadDoomMap(wad, "in.wad", name, size % 2 ? TWadKind::Hexen : TWadKind::Doom);
      const TMapWalk walk(map);
      TWalkState s;
      if (const TMapThing* start = FindPlayerStart(map)) {
        s.x = start->x;
        s.y = start->y;
      }
      const TWalkSpot spot = walk.Probe(s.x, s.y, 0);
      s.z = spot.sector >= 0 ? spot.floor : 0;
      for (int k = 0; k < 8; ++k) {
        walk.Move(s, 256 * std::cos(k * 0.785398), 256 * std::sin(k * 0.785398));
        walk.Fall(s, 0.5);
        walk.EyeZ(s);
      }
      for (size_t v = 0; v < map.vertices.size() && v < 16; ++v) {
        const TMapVertex& p = map.vertices[v];
        const TMapVertex& q = map.vertices[(v + 1) % map.vertices.size()];
        s = TWalkState{static_cast<double>(p.x), static_cast<double>(p.y), 0, 0};
        walk.Move(s, q.x - p.x, q.y - p.y);
        walk.Fall(s, 1);
      }
      // A distance no frame asks for is cut short, not walked for hours.
      walk.Move(s, 1e12, -1e12);
      break;
    }
  } catch (const Exception&) {
  }
  return 0;
}
