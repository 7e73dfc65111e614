// The BSP lumps read against a map built in the test (two rooms side by side,
// one node between them): a table of broken trees each refused with its
// reason, and what views from the first room see.
#include "archives/doom_bsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "archive_fixtures.h"

namespace kestrane {
namespace {

using test::Add16;
using test::Bytes;

constexpr double kPi = std::numbers::pi;

// Room A (sector 0) is x 0..128, room B (sector 1) x 128..256, both y 0..128,
// joined by the two-sided line 3 at x = 128. Every line faces its room on the
// right; the line numbers name the walls: 0 west of A, 1 north of A, 2 south
// of A, 3 between, 4 north of B, 5 east of B, 6 south of B.
TDoomMap TwoRooms(int b_floor = 0) {
  TDoomMap m;
  m.vertices = {{0, 0}, {0, 128}, {128, 128}, {128, 0}, {256, 128}, {256, 0}};
  TMapSector a;
  a.ceiling = 128;
  TMapSector b = a;
  b.floor = b_floor;
  m.sectors = {a, b};
  for (int s : {0, 0, 0, 0, 1, 1, 1, 1}) {
    TMapSide side;
    side.sector = s;
    m.sides.push_back(side);
  }
  auto line = [&](int a, int b, int right, int left) {
    TMapLine l;
    l.start = a, l.end = b, l.right = right, l.left = left;
    l.flags = left >= 0 ? kLineTwoSided : 1;
    m.lines.push_back(l);
  };
  line(0, 1, 0, -1);
  line(1, 2, 1, -1);
  line(3, 0, 2, -1);
  line(2, 3, 3, 4);
  line(2, 4, 5, -1);
  line(4, 5, 6, -1);
  line(5, 3, 7, -1);
  return m;
}

struct TLumps {
  Bytes nodes, ssectors, segs;
};

// The tree of TwoRooms: subsector 0 is room A, 1 room B; the node splits at
// x = 128 going north (A on its left, B on its right).
TLumps TwoRoomTree() {
  TLumps l;
  auto seg = [&](int v1, int v2, int line, int side) {
    Add16(l.segs, static_cast<int16_t>(v1));
    Add16(l.segs, static_cast<int16_t>(v2));
    Add16(l.segs, 0);
    Add16(l.segs, static_cast<int16_t>(line));
    Add16(l.segs, static_cast<int16_t>(side));
    Add16(l.segs, 0);
  };
  seg(0, 1, 0, 0), seg(1, 2, 1, 0), seg(2, 3, 3, 0), seg(3, 0, 2, 0);
  seg(3, 2, 3, 1), seg(2, 4, 4, 0), seg(4, 5, 5, 0), seg(5, 3, 6, 0);
  for (int s : {4, 0, 4, 4}) Add16(l.ssectors, static_cast<int16_t>(s));  // count, first
  for (int v : {128, 0, 0, 128, /*B*/ 128, 0, 128, 256, /*A*/ 128, 0, 0, 128}) Add16(l.nodes, static_cast<int16_t>(v));
  Add16(l.nodes, static_cast<int16_t>(0x8001));
  Add16(l.nodes, static_cast<int16_t>(0x8000));
  return l;
}

void Put16(Bytes& b, size_t at, int v) {
  b.at(at) = static_cast<uint8_t>(v & 0xFF);
  b.at(at + 1) = static_cast<uint8_t>((v >> 8) & 0xFF);
}

TEST(DoomBsp, ReadsTheTreeAsStored) {
  const TDoomMap map = TwoRooms();
  const TLumps l = TwoRoomTree();
  TMapBsp bsp;
  ASSERT_EQ(ReadMapBsp(l.nodes, l.ssectors, l.segs, map, bsp), TBspOutcome::bspOk);
  ASSERT_EQ(bsp.nodes.size(), 1u);
  EXPECT_EQ(bsp.root, 0);
  EXPECT_EQ(bsp.nodes[0].child[0], kBspSubsector | 1);
  EXPECT_EQ(bsp.nodes[0].box[0].right, 256);
  ASSERT_EQ(bsp.subsectors.size(), 2u);
  EXPECT_EQ(bsp.subsectors[0].sector, 0);
  EXPECT_EQ(bsp.subsectors[1].sector, 1);  // from the left side of line 3
  ASSERT_EQ(bsp.segs.size(), 8u);
  EXPECT_EQ(bsp.segs[4].x1, 128);
  EXPECT_EQ(bsp.segs[4].side, 1);
}

// Each broken tree is refused with its reason and leaves no tree behind, so
// the map is drawn whole.
TEST(DoomBsp, BrokenTreesAreRefusedWithTheirReason) {
  const TDoomMap map = TwoRooms();
  struct TCase {
    const char* what;
    std::function<void(TLumps&)> breaks;
    TBspOutcome outcome;
  } cases[] = {
      {"no nodes, two subsectors", [](TLumps& l) { l.nodes.clear(); }, TBspOutcome::bspMissing},
      {"no segs", [](TLumps& l) { l.segs.clear(); }, TBspOutcome::bspMissing},
      {"a node record cut short", [](TLumps& l) { l.nodes.resize(27); }, TBspOutcome::bspMissing},
      {"extended nodes", [](TLumps& l) { l.nodes = {'X', 'N', 'O', 'D', 0, 0, 0, 0}; }, TBspOutcome::bspExtended},
      {"a child subsector past SSECTORS", [](TLumps& l) { Put16(l.nodes, 24, 0x8002); }, TBspOutcome::bspChildRange},
      {"a child node past NODES", [](TLumps& l) { Put16(l.nodes, 26, 1); }, TBspOutcome::bspChildRange},
      {"a node that is its own child", [](TLumps& l) { Put16(l.nodes, 24, 0); }, TBspOutcome::bspCycle},
      {"two nodes naming each other",
       [](TLumps& l) {
         Bytes second(l.nodes);
         Put16(l.nodes, 26, 1);  // node 0 -> node 1
         Put16(second, 26, 0);   // node 1 (the root) -> node 0
         l.nodes.insert(l.nodes.end(), second.begin(), second.end());
       },
       TBspOutcome::bspCycle},
      {"one node named by both children of the root",
       [](TLumps& l) {
         Bytes root(l.nodes);
         Put16(root, 24, 0);
         Put16(root, 26, 0);
         l.nodes.insert(l.nodes.end(), root.begin(), root.end());
       },
       TBspOutcome::bspCycle},
      {"a subsector with no segs", [](TLumps& l) { Put16(l.ssectors, 4, 0); }, TBspOutcome::bspSubsectorSegs},
      {"a subsector's segs past SEGS", [](TLumps& l) { Put16(l.ssectors, 6, 5); }, TBspOutcome::bspSubsectorSegs},
      {"a seg's vertex past VERTEXES", [](TLumps& l) { Put16(l.segs, 2, 6); }, TBspOutcome::bspSegVertex},
      {"a seg's vertex of 65535", [](TLumps& l) { Put16(l.segs, 0, 0xFFFF); }, TBspOutcome::bspSegVertex},
      {"a seg naming a line past LINEDEFS", [](TLumps& l) { Put16(l.segs, 6, 7); }, TBspOutcome::bspSegLine},
      {"a seg on the missing left side of a wall", [](TLumps& l) { Put16(l.segs, 8, 1); }, TBspOutcome::bspSegLine},
      {"a seg side of 2", [](TLumps& l) { Put16(l.segs, 8, 2); }, TBspOutcome::bspSegLine},
  };
  for (const TCase& c : cases) {
    TLumps l = TwoRoomTree();
    c.breaks(l);
    TMapBsp bsp;
    bsp.nodes.resize(3);  // whatever was there goes
    EXPECT_EQ(ReadMapBsp(l.nodes, l.ssectors, l.segs, map, bsp), c.outcome) << c.what;
    EXPECT_TRUE(bsp.nodes.empty() && bsp.segs.empty() && bsp.subsectors.empty()) << c.what;
    EXPECT_STRNE(BspOutcomeText(c.outcome), "?");
  }
}

// Views from room A at (64, 64): what each sees of the lines and rooms.
TEST(DoomBsp, ViewsSeeWhatIsInFrontAndNotBehindSolidWalls) {
  struct TCase {
    const char* what;
    int b_floor;
    double angle, half;
    std::vector<int> lines_seen, lines_hidden;
    bool b_seen;
  } cases[] = {
      {"east into the open room B", 0, 0, kPi / 4, {3, 5}, {0}, true},
      {"east at a closed door (B's floor at A's ceiling)", 128, 0, kPi / 4, {3}, {0, 5}, false},
      {"west, B behind the eye", 0, kPi, kPi / 4, {0}, {3, 5}, false},
      {"every direction", 0, 1.0, kPi, {0, 1, 2, 3, 5}, {}, true},
  };
  for (const TCase& c : cases) {
    const TDoomMap map = TwoRooms(c.b_floor);
    const TLumps l = TwoRoomTree();
    TMapBsp bsp;
    ASSERT_EQ(ReadMapBsp(l.nodes, l.ssectors, l.segs, map, bsp), TBspOutcome::bspOk);
    TBspVisibility v(std::move(bsp), map);
    TBspEye eye;
    eye.x = 64, eye.y = 64, eye.angle = c.angle, eye.half_width = c.half;
    v.Visit(eye);
    EXPECT_TRUE(v.SectorSeen(0)) << c.what;
    EXPECT_EQ(v.SectorSeen(1), c.b_seen) << c.what;
    for (int line : c.lines_seen) EXPECT_TRUE(v.LineSeen(line)) << c.what << ": line " << line;
    for (int line : c.lines_hidden) EXPECT_FALSE(v.LineSeen(line)) << c.what << ": line " << line;
    // The eye's room is met first; what is seen of B after it.
    EXPECT_EQ(v.SectorRank(0), 0) << c.what;
    EXPECT_EQ(v.SectorRank(1), c.b_seen ? 1 : -1) << c.what;
    if (c.b_seen) {
      EXPECT_LT(v.LineRank(3), v.LineRank(5)) << c.what;
    }
    // A second visit from elsewhere forgets the first.
    eye.angle = kPi / 2;
    eye.half_width = 0.1;
    v.Visit(eye);
    EXPECT_FALSE(v.LineSeen(0)) << c.what;
    EXPECT_TRUE(v.LineSeen(1)) << c.what;
  }
}

}  // namespace
}  // namespace kestrane
