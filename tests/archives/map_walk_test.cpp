// Walking a map as a player: two rooms side by side, the line between them
// made into each case's step, opening, ledge or impassable line, read back
// in the Doom and the Hexen layouts.
#include "archives/map_walk.h"

#include <gtest/gtest.h>

#include <memory>

#include "archives/game_wad.h"
#include "core/stream.h"
#include "map_fixtures.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

struct RoomPair {
  MapSectorSpec a, b;
  int middle_flags = 4;  // 0: the rooms are one, with no line between them
};

// Room A is [0, 256] x [0, 256], room B [256, 512] x [0, 256]; the line at
// x = 256 is two-sided (B on its right).
MapSpec TwoRooms(const RoomPair& r) {
  MapSpec m;
  const bool one_room = r.middle_flags == 0;
  m.AddSector(r.a);
  if (!one_room) m.AddSector(r.b);
  const int b = one_room ? 0 : 1;
  const int v0 = m.Vertex(0, 0), v1 = m.Vertex(0, 256), v2 = m.Vertex(256, 256), v3 = m.Vertex(512, 256),
            v4 = m.Vertex(512, 0), v5 = m.Vertex(256, 0);
  auto wall = [&](int p, int q, int sector) { m.OneSided(p, q, sector); };
  wall(v0, v1, 0);
  wall(v1, v2, 0);
  wall(v2, v3, b);
  wall(v3, v4, b);
  wall(v4, v5, b);
  wall(v5, v0, 0);
  if (!one_room) {
    MapSideSpec front, back;
    front.sector = 1;
    back.sector = 0;
    m.TwoSided(v5, v2, front, back);
    m.lines.back().flags = r.middle_flags;
  }
  m.things.push_back({128, 128, 0, 1});
  return m;
}

TDoomMap ReadBack(const MapSpec& spec, bool hexen) {
  const Bytes bytes = MakeMapWad(spec, "MAP01", hexen);
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  TGameWad wad(std::move(stream), "walk.wad");
  return ReadDoomMap(wad, "walk.wad", "MAP01", hexen ? TWadKind::Hexen : TWadKind::Doom);
}

MapSectorSpec Sector(int floor, int ceiling) {
  MapSectorSpec s;
  s.floor = floor;
  s.ceiling = ceiling;
  return s;
}

struct WalkCase {
  const char* what;
  RoomPair rooms;
  double x, y;      // start, feet on the floor under it
  double dx, dy;    // one move
  double fall_for;  // seconds of falling after it
  double end_x, end_y, end_z;
};

class WalkCases : public ::testing::TestWithParam<bool> {};

TEST_P(WalkCases, EndWhereThePlayerWould) {
  const double wall = 512 - kWalkRadius, line = 256 - kWalkRadius;
  const WalkCase cases[] = {
      {"one-sided wall stops the body a radius away", {Sector(0, 128), {}, 0}, 100, 128, 1000, 0, 0, wall, 128, 0},
      {"a 24-unit step is climbed", {Sector(0, 128), Sector(24, 152)}, 200, 128, 200, 0, 0, 400, 128, 24},
      {"a 25-unit step is not", {Sector(0, 128), Sector(25, 153)}, 200, 128, 200, 0, 0, line, 128, 0},
      {"a 55-unit opening blocks", {Sector(0, 128), Sector(10, 65)}, 200, 128, 200, 0, 0, line, 128, 0},
      {"a 56-unit opening lets through", {Sector(0, 128), Sector(10, 66)}, 200, 128, 200, 0, 0, 400, 128, 10},
      {"walking off a ledge lands on the lower floor",
       {Sector(64, 200), Sector(0, 200)},
       200,
       128,
       200,
       0,
       2,
       400,
       128,
       0},
      {"an impassable two-sided line blocks",
       {Sector(0, 128), Sector(0, 128), 4 | 1},
       200,
       128,
       200,
       0,
       0,
       line,
       128,
       0},
      {"sliding along a wall met at 45 degrees", {Sector(0, 128), {}, 0}, 450, 50, 100, 100, 0, wall, 150, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TDoomMap map = ReadBack(TwoRooms(c.rooms), GetParam());
    const TMapWalk walk(map);
    TWalkState s{c.x, c.y, static_cast<double>(c.rooms.a.floor), 0};
    walk.Move(s, c.dx, c.dy);
    for (double t = 0; t < c.fall_for; t += 1.0 / 60) walk.Fall(s, 1.0 / 60);
    EXPECT_NEAR(s.x, c.end_x, 0.01);
    EXPECT_NEAR(s.y, c.end_y, 0.01);
    EXPECT_NEAR(s.z, c.end_z, 0.01);
    EXPECT_NEAR(walk.EyeZ(s), c.end_z + kWalkEyeHeight, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WalkCases, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Hexen" : "Doom"; });

TEST(MapWalk, FallingOffALedgeIsGradual) {
  const TDoomMap map = ReadBack(TwoRooms({Sector(128, 300), Sector(0, 300)}), false);
  const TMapWalk walk(map);
  TWalkState s{200, 128, 128, 0};
  walk.Move(s, 100, 0);
  ASSERT_NEAR(s.z, 128, 1e-9);  // moving does not drop the body
  double last = s.z;
  int frames = 0;
  while (s.z > 0 && frames < 600) {
    walk.Fall(s, 1.0 / 60);
    EXPECT_LT(s.z, last);
    EXPECT_LT(last - s.z, 40) << "frame " << frames;  // no frame drops it most of the way
    last = s.z;
    ++frames;
  }
  // 128 units at the game's gravity take about 0.46 s.
  EXPECT_GE(frames, 20);
  EXPECT_LE(frames, 35);
}

TEST(MapWalk, BodyPlacedInAWallWalksOutButNotThroughIt) {
  const TDoomMap map = ReadBack(TwoRooms({Sector(0, 128), {}, 0}), false);
  const TMapWalk walk(map);
  // 6 units from the east wall: the wall already touched does not trap it.
  TWalkState s{506, 128, 0, 0};
  walk.Move(s, -50, 0);
  EXPECT_NEAR(s.x, 456, 0.01);
  // Walking outwards from inside the wall leaves the map: refused.
  TWalkState t{506, 128, 0, 0};
  walk.Move(t, 50, 0);
  EXPECT_LT(t.x, 512);
  // The sector at the spot outside reads -1 and nobody stands there.
  EXPECT_FALSE(walk.Probe(600, 128, 0).fits);
  EXPECT_EQ(walk.Probe(600, 128, 0).sector, -1);
}

TEST(MapWalk, EyesStayUnderALowCeiling) {
  const TDoomMap map = ReadBack(TwoRooms({Sector(0, 40), {}, 0}), false);
  const TMapWalk walk(map);
  const TWalkState s{128, 128, 0, 0};
  EXPECT_NEAR(walk.EyeZ(s), 36, 1e-9);
}

}  // namespace
