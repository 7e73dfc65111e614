// Doom-family maps read as plain records, and the geometry built from them:
// walls with their texture mapping, sector outlines cut into convex pieces.
#include "archives/doom_map.h"

#include <gtest/gtest.h>

#include <numbers>

#include "archives/doom_geometry.h"
#include "archives/game_wad.h"
#include "core/exception.h"
#include "map_fixtures.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

// A 128 x 128 room of sector 0 (clockwise in map coordinates).
MapSpec SquareRoom() {
  MapSpec m;
  m.AddSector();
  m.Loop({{0, 0}, {0, 128}, {128, 128}, {128, 0}}, 0);
  m.things.push_back({64, 32, 90, 1});
  return m;
}

struct Built {
  TDoomMap map;
  TMapGeometry geometry;
};

Built Build(TempDir& t, const MapSpec& spec, std::vector<Lump> extra = {}, const std::string& name = "MAP01") {
  const std::string path = t.Write(name + ".wad", MakeMapWad(spec, name, false, std::move(extra)));
  TGameWad wad(path);
  Built b{ReadDoomMap(wad, path, name, DetectWadKind(path)), {}};
  TMapTextureDirectory dir;
  dir.Read(wad);
  b.geometry = BuildMapGeometry(b.map, dir, 32);
  return b;
}

// The floor of a sector: its triangles cover exactly the area its sides
// enclose, none over another.
void ExpectFloorCovers(const Built& b, int sector, size_t min_pieces = 1) {
  const TSectorGeometry& g = b.geometry.sectors[static_cast<size_t>(sector)];
  ASSERT_EQ(g.outcome, TSectorOutcome::soSurfaces) << SectorOutcomeText(g.outcome);
  EXPECT_GE(g.piece_count, min_pieces);
  const std::vector<Triangle> tris = BatchTriangles(g, b.map.vertices);
  EXPECT_DOUBLE_EQ(TrianglesArea(tris), SectorArea(b.geometry.edges, b.map.vertices, sector));
  auto [i, j] = FirstOverlap(tris);
  EXPECT_EQ(i, -1) << "triangles " << i << " and " << j << " overlap";
}

}  // namespace

TEST(DoomMapNames, MarkersTexturesSkiesAndGrey) {
  for (const char* yes : {"E1M1", "E6M9", "E2MX", "MAP01", "MAP39"}) EXPECT_TRUE(IsMapMarker(yes)) << yes;
  for (const char* no : {"E7M1", "E1M10", "MAP40", "MAP1", "MAP011", "THINGS"}) EXPECT_FALSE(IsMapMarker(no)) << no;
  EXPECT_FALSE(IsTextureSet(""));
  EXPECT_FALSE(IsTextureSet("-"));
  EXPECT_TRUE(IsTextureSet("STARTAN3"));
  for (const char* sky : {"F_SKY", "F_SKY1", "F_SKY000", "F_SKY009"}) EXPECT_TRUE(IsSkyFlat(sky)) << sky;
  for (const char* no : {"F_SKY2", "F_SKY010", "F_SKY00A", "FLOOR0_1"}) EXPECT_FALSE(IsSkyFlat(no)) << no;
  // Brightness 0.3 as a float: 188.5000011 must not round to the even 188.
  EXPECT_EQ(SectorGrey(160, 0.3f), 189);
  EXPECT_EQ(SectorGrey(0, 0.3f), 77);
  EXPECT_EQ(SectorGrey(255, 0.3f), 255);
}

TEST(DoomMapRead, DoomAndHexenLayoutsGiveTheSameMap) {
  TempDir t;
  MapSpec spec = SquareRoom();
  spec.things.insert(spec.things.begin(), {8, 8, 0, 3004});  // not a player start
  for (bool hexen : {false, true}) {
    const std::string path = t.Write(hexen ? "h.wad" : "d.wad", MakeMapWad(spec, "MAP01", hexen));
    const TWadKind kind = DetectWadKind(path);
    EXPECT_EQ(kind, hexen ? TWadKind::Hexen : TWadKind::Doom);
    TDoomMap m = ReadDoomMap(path, "map01", kind);
    ASSERT_EQ(m.lines.size(), 4u) << hexen;
    EXPECT_EQ(m.lines[1].start, 1);
    EXPECT_EQ(m.lines[1].end, 2);
    EXPECT_EQ(m.lines[1].right, 1);
    EXPECT_EQ(m.lines[1].left, -1);
    ASSERT_EQ(m.sides.size(), 4u);
    EXPECT_EQ(m.sides[0].middle, "STARTAN3");
    EXPECT_EQ(m.sides[0].upper, "-");
    ASSERT_EQ(m.sectors.size(), 1u);
    EXPECT_EQ(m.sectors[0].ceiling, 128);
    EXPECT_EQ(m.sectors[0].ceiling_flat, "CEIL1_1");
    EXPECT_EQ(m.vertices[2].x, 128);
    ASSERT_EQ(m.things.size(), 2u);
    const TMapThing* start = FindPlayerStart(m);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->x, 64);
    EXPECT_EQ(start->y, 32);
    EXPECT_EQ(start->angle, 90);
  }
}

TEST(DoomMapRead, MissingMapsAndLumpsGiveTheMapError) {
  TempDir t;
  const MapSpec spec = SquareRoom();
  std::vector<Lump> no_sectors{{"MAP01", {}}};
  for (Lump& l : spec.Lumps(false))
    if (l.name != "SECTORS") no_sectors.push_back(l);
  struct Case {
    const char* what;
    Bytes wad;
    const char* map;
  } cases[] = {
      {"map not in the file", MakeMapWad(spec), "MAP02"},
      {"marker is the last entry", MakeGameWad({{"M_DOOM", Bytes(4, 1)}, {"MAP01", {}}}), "MAP01"},
      {"a map lump is missing", MakeGameWad(no_sectors), "MAP01"},
  };
  for (const Case& c : cases) {
    const std::string path = t.Write("m.wad", c.wad);
    try {
      ReadDoomMap(path, c.map, TWadKind::Doom);
      ADD_FAILURE() << c.what;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("Ο χάρτης ") + c.map + " δεν βρέθηκε στο αρχείο " + path + ".") << c.what;
    }
  }
}

TEST(DoomMapRead, IndicesOutsideTheMapAreNotFollowed) {
  TempDir t;
  MapSpec spec = SquareRoom();
  spec.lines.push_back({0, 900, 1, 0, -1});   // vertex past VERTEXES
  spec.lines.push_back({-3, 1, 1, 0, -1});    // negative vertex
  spec.lines.push_back({0, 2, 4, 77, -1});    // side past SIDEDEFS
  spec.sides.push_back({"-", "-", "X", 40});  // sector past SECTORS
  spec.lines.push_back({1, 3, 4, 4, -1});
  Built b = Build(t, spec);
  ASSERT_EQ(b.map.lines.size(), 8u);
  EXPECT_FALSE(b.map.lines[4].valid);
  EXPECT_FALSE(b.map.lines[5].valid);
  EXPECT_EQ(b.map.lines[6].right, -1);
  EXPECT_EQ(b.map.lines[7].right, -1);
  EXPECT_EQ(b.map.sides[4].sector, -1);
  ExpectFloorCovers(b, 0);
}

TEST(DoomMapRead, TextureDirectorySkipsMapLumpsAndBadOffsets) {
  TempDir t;
  Bytes bad = TextureLump({{"WIDE", 256, 64}, {"TALL", 64, 256}});
  Put32(bad, 8, 1 << 20);  // the second definition lies outside the lump
  Bytes wad = MakeGameWad({{"TEXTURE1", TextureLump({{"FIRST", 32, 16}})},
                           {"E1M1", {}},
                           {"TEXTURE2", TextureLump({{"INMAP", 8, 8}})},  // one of the map's ten
                           {"B", {}},
                           {"C", {}},
                           {"D", {}},
                           {"E", {}},
                           {"F", {}},
                           {"G", {}},
                           {"H", {}},
                           {"I", {}},
                           {"J", {}},
                           {"TEXTURE2", bad},
                           {"TEXTURE1", TextureLump({{"FIRST", 1, 1}, {"LATE", 2, 2}})}});
  TGameWad w(t.Write("x.wad", wad));
  TMapTextureDirectory dir;
  dir.Read(w);
  ASSERT_NE(dir.Find("FIRST"), nullptr);
  EXPECT_EQ(dir.Find("FIRST")->width, 32) << "the first TEXTURE1 only";
  EXPECT_EQ(dir.Find("LATE"), nullptr);
  EXPECT_EQ(dir.Find("INMAP"), nullptr);
  ASSERT_NE(dir.Find("WIDE"), nullptr);
  EXPECT_EQ(dir.Find("WIDE")->height, 64);
  EXPECT_EQ(dir.Find("TALL"), nullptr);
}

TEST(DoomMapGeometry, TurnsAreInnerAngles) {
  const TMapVertex o{0, 0}, e{10, 0}, n{0, 10}, w{-10, 0};
  EXPECT_NEAR(Turn(n, o, e), 3 * std::numbers::pi / 2, 1e-12) << "from north round to east";
  EXPECT_NEAR(Turn(e, o, n), std::numbers::pi / 2, 1e-12);
  EXPECT_DOUBLE_EQ(Turn(o, o, n), std::numbers::pi) << "coinciding corners count as straight";
  EXPECT_DOUBLE_EQ(Turn(e, o, w), std::numbers::pi);
  EXPECT_DOUBLE_EQ(Direction(0, -5), 3 * std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(Direction(0, 0), 0);
}

TEST(DoomMapGeometry, SquareRoomIsOneStripAndFourTexturedWalls) {
  TempDir t;
  MapSpec spec = SquareRoom();
  spec.sides[1].x_offset = 16;
  spec.sides[1].y_offset = 32;
  spec.sides[2].middle = "UNKNOWN";
  Built b = Build(t, spec, {{"TEXTURE1", TextureLump({{"STARTAN3", 64, 256}})}});
  const TSectorGeometry& g = b.geometry.sectors[0];
  ASSERT_EQ(g.batches.size(), 1u);
  EXPECT_EQ(g.batches[0].primitive, 5);
  // Corners 0, 1, 3, 2 of the piece (each edge's start).
  EXPECT_EQ(g.batches[0].vertices, (std::vector<int32_t>{0, 1, 3, 2}));
  ASSERT_EQ(b.geometry.walls.size(), 4u);
  const TMapWall& w = b.geometry.walls[1];
  EXPECT_EQ(w.part, TMapWall::wpMiddle);
  EXPECT_EQ(w.flags, 1) << "one-sided walls are drawn from both sides";
  EXPECT_TRUE(w.transparent);
  EXPECT_EQ(w.p.x, 0);
  EXPECT_EQ(w.p.y, 128);
  EXPECT_EQ(w.q.x, 128);
  EXPECT_EQ(w.top, 128);
  EXPECT_EQ(w.bottom, 0);
  EXPECT_EQ(w.light, 160);
  EXPECT_FLOAT_EQ(w.repeat_u, 2);     // 128 / 64
  EXPECT_FLOAT_EQ(w.offset_u, 0.25);  // 16 / 64
  EXPECT_FLOAT_EQ(w.repeat_v, 0.5);   // 128 / 256
  EXPECT_FLOAT_EQ(w.offset_v, 0.125);
  const TMapWall& u = b.geometry.walls[2];
  EXPECT_EQ(u.texture, "UNKNOWN");
  EXPECT_FLOAT_EQ(u.repeat_u, 1) << "a texture not in the directory is 128 x 128";
  EXPECT_FLOAT_EQ(u.repeat_v, 1);
  EXPECT_EQ(b.geometry.texture_names, (std::vector<std::string>{"FLOOR0_1", "CEIL1_1", "STARTAN3", "UNKNOWN"}));
  EXPECT_EQ(b.geometry.flat_names, (std::vector<std::string>{"FLOOR0_1", "CEIL1_1"}));
  EXPECT_EQ(b.geometry.wall_names, (std::vector<std::string>{"STARTAN3", "UNKNOWN"}));
}

TEST(DoomMapGeometry, OutlinesWithHolesAndReflexCornersAreCovered) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::pair<int, int>>> loops;  // first the room, then pillars
    size_t min_pieces;
  } cases[] = {
      {"L-shaped room", {{{0, 0}, {0, 256}, {128, 256}, {128, 128}, {256, 128}, {256, 0}}}, 2},
      {"room with a square pillar",
       {{{0, 0}, {0, 256}, {256, 256}, {256, 0}}, {{96, 96}, {160, 96}, {160, 160}, {96, 160}}},
       3},
      {"room with two pillars",
       {{{0, 0}, {0, 256}, {512, 256}, {512, 0}},
        {{64, 64}, {128, 64}, {128, 128}, {64, 128}},
        {{320, 96}, {400, 96}, {400, 200}, {320, 200}}},
       4},
      // The corner nearest the L's reflex corner lies behind a long thin
      // pillar: a diagonal to it would cross the pillar's sides.
      {"a near corner hidden behind a pillar",
       {{{0, 0}, {0, 100}, {40, 100}, {40, 40}, {100, 40}, {100, 0}},
        {{10, 30}, {90, 30}, {90, 32}, {10, 32}},
        {{38, 24}, {42, 24}, {42, 28}, {38, 28}}},
       4},
      {"one sector in two rooms apart",
       {{{0, 0}, {0, 64}, {64, 64}, {64, 0}}, {{128, 0}, {128, 64}, {192, 64}, {192, 0}}},
       2},
      // One run of sides passing the shared corner twice, straight through it
      // on one pass.
      {"two triangles touching at a corner", {{{0, 0}, {0, 96}, {24, 96}, {0, 0}, {24, -96}, {0, -96}}}, 2},
      // A notch cut deep into the room beside the reflex corner.
      {"a notch",
       {{{0, 0}, {0, 200}, {100, 200}, {100, 100}, {200, 100}, {200, 0}, {104, 0}, {104, 90}, {96, 90}, {96, 0}}},
       3},
      // Pillars whose nearest wall points are straight corners: every other
      // straight corner goes, the bridges' ends stay.
      {"pillars bridged to straight runs of the wall",
       {{{0, 0}, {0, 128}, {0, 256}, {128, 256}, {256, 256}, {256, 128}, {256, 0}, {128, 0}},
        {{112, 208}, {144, 208}, {144, 240}, {112, 240}},
        {{208, 112}, {240, 112}, {240, 144}, {208, 144}}},
       4},
      // The pillar's first corner lies on the room's right wall, where the
      // even-odd test cannot tell inside from outside; with a second room
      // the areas are cut apart, and the pillar must still go to its room.
      {"a hole touching its room at a corner, beside a second room",
       {{{0, 0}, {0, 256}, {256, 256}, {256, 128}, {256, 0}},
        {{256, 128}, {192, 192}, {128, 128}, {192, 64}},
        {{512, 0}, {512, 64}, {576, 64}, {576, 0}}},
       4},
      // Slivers left between two round pillars: the reflex corner lies a few
      // hundredths of a degree off the line through the far side, so the
      // only cut leaves the far corner almost along that side.
      {"a dart between two pillars", {{{33, -1864}, {-16, -1742}, {-3, -1726}, {38, -1883}}}, 2},
      {"a room's corner seen past a pillar's tip", {{{-1328, -384}, {-1214, 23}, {-1231, -39}, {-1214, -102}}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    MapSpec spec;
    spec.AddSector();
    for (const auto& loop : c.loops) spec.Loop(loop, 0);
    ExpectFloorCovers(Build(t, spec), 0, c.min_pieces);
  }
}

TEST(DoomMapGeometry, UpperAndLowerWallsSpanTheStepBetweenSectors) {
  TempDir t;
  MapSpec spec;
  MapSpec::Sector high{0, 128, "FLOOR0_1", "CEIL1_1", 160};
  MapSpec::Sector low{32, 96, "FLOOR0_1", "CEIL1_1", 100};
  spec.AddSector(high);
  spec.AddSector(low);
  // Two rooms side by side sharing the line x = 128.
  const int a = spec.Vertex(0, 0), b = spec.Vertex(0, 128), c = spec.Vertex(128, 128), d = spec.Vertex(128, 0);
  const int e = spec.Vertex(256, 128), f = spec.Vertex(256, 0);
  auto wall = [&](int p, int q, int sector) {
    MapSpec::Side s;
    s.middle = "BROWN1";
    s.sector = sector;
    spec.sides.push_back(s);
    spec.lines.push_back({p, q, 1, static_cast<int>(spec.sides.size()) - 1, -1});
  };
  wall(a, b, 0);
  wall(b, c, 0);
  wall(d, a, 0);
  wall(c, e, 1);
  wall(e, f, 1);
  wall(f, d, 1);
  MapSpec::Side front, back;
  front.upper = "UPPER";
  front.lower = "LOWER";
  front.sector = 0;
  back.sector = 1;
  back.upper = "NEVER";  // the back's ceiling is not lower than its front's
  spec.TwoSided(c, d, front, back);
  Built g = Build(t, spec, {{"TEXTURE1", TextureLump({{"UPPER", 64, 64}})}});
  std::vector<const TMapWall*> upper, lower;
  for (const TMapWall& w : g.geometry.walls) {
    if (w.part == TMapWall::wpUpper) upper.push_back(&w);
    if (w.part == TMapWall::wpLower) lower.push_back(&w);
  }
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_EQ(upper[0]->texture, "UPPER");
  EXPECT_EQ(upper[0]->top, 128);
  EXPECT_EQ(upper[0]->bottom, 96);
  EXPECT_FLOAT_EQ(upper[0]->repeat_v, 0.5f);  // 32 / 64
  EXPECT_EQ(upper[0]->offset_v, 0) << "upper walls start at the texture's top";
  EXPECT_EQ(upper[0]->flags, 1);
  EXPECT_TRUE(upper[0]->transparent) << "carried over from the last middle wall";
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(lower[0]->top, 32);
  EXPECT_EQ(lower[0]->bottom, 0);
  EXPECT_FLOAT_EQ(lower[0]->repeat_v, 0.25f);  // 32 / 128, not in the directory
  ExpectFloorCovers(g, 0);
  ExpectFloorCovers(g, 1);
  EXPECT_EQ(SectorAt(g.map, 64, 64), 0);
  EXPECT_EQ(SectorAt(g.map, 200, 64), 1);
  EXPECT_EQ(SectorAt(g.map, 300, 64), -1);
}

TEST(DoomMapGeometry, InternalLinesAddNoEdges) {
  TempDir t;
  MapSpec spec = SquareRoom();
  MapSpec::Side s;
  s.middle = "MIDGRATE";
  spec.TwoSided(0, 2, s, s);  // a diagonal inside the room, both sides in sector 0
  Built b = Build(t, spec);
  EXPECT_EQ(b.geometry.edges.size(), 4u);
  EXPECT_EQ(b.geometry.walls.size(), 6u) << "its walls are still drawn";
  ExpectFloorCovers(b, 0);
}

TEST(DoomMapGeometry, BrokenAndHugeSectorsEndWithoutSurfaces) {
  TempDir t;
  MapSpec spec = SquareRoom();
  spec.lines.pop_back();  // the room no longer closes
  const int s1 = spec.AddSector();
  const int v = spec.Vertex(500, 500);
  MapSpec::Side side;
  side.sector = s1;
  spec.sides.push_back(side);
  spec.lines.push_back({v, v, 1, static_cast<int>(spec.sides.size()) - 1, -1});  // a line onto itself
  spec.AddSector();                                                              // no sides at all
  Built b = Build(t, spec);
  EXPECT_EQ(b.geometry.sectors[0].outcome, TSectorOutcome::soNotClosed);
  EXPECT_NE(b.geometry.sectors[1].outcome, TSectorOutcome::soSurfaces);
  EXPECT_EQ(b.geometry.sectors[2].outcome, TSectorOutcome::soNoEdges);

  // Many holes: joining them is quadratic, and a budget stops it.
  MapSpec many;
  many.AddSector();
  many.Loop({{0, 0}, {0, 4096}, {4096, 4096}, {4096, 0}}, 0);
  for (int x = 16; x < 4000; x += 64)
    for (int y = 16; y < 4000; y += 64) many.Loop({{x, y}, {x + 8, y}, {x + 8, y + 8}, {x, y + 8}}, 0);
  TempDir t2;
  const std::string path = t2.Write("many.wad", MakeMapWad(many));
  TDoomMap m = ReadDoomMap(path, "MAP01", TWadKind::Doom);
  MergeVertices(m);
  TWorkBudget small{100000};
  EXPECT_EQ(BuildSectorSurfaces(m, BuildEdgeList(m), 0, small).outcome, TSectorOutcome::soTooComplex);
}

TEST(DoomMapGeometry, ChainStartsNewLoopsAndJoinBridgesThem) {
  // Two squares given edge by edge out of order: the chain follows ends to
  // starts, and joining adds a bridge there and back.
  const std::vector<TMapVertex> v = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {4, 4}, {6, 4}, {6, 6}, {4, 6}};
  std::vector<TMapEdge> in = {{0, 1, 0, 0}, {4, 5, 0, 0}, {2, 3, 0, 0}, {1, 2, 0, 0},
                              {3, 0, 0, 0}, {5, 6, 0, 0}, {6, 7, 0, 0}, {7, 4, 0, 0}};
  std::vector<TMapEdge> out = ChainEdges(in);
  ASSERT_EQ(out.size(), 8u);
  std::vector<std::pair<int, int>> got;
  for (const TMapEdge& e : out) got.emplace_back(e.start, e.loop);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}));
  TWorkBudget budget;
  JoinLoops(out, v, budget);
  ASSERT_EQ(out.size(), 10u);
  for (size_t k = 0; k < out.size(); ++k) {
    EXPECT_EQ(out[k].loop, 0);
    EXPECT_EQ(out[k].end, out[(k + 1) % out.size()].start) << "edge " << k;
  }
}
