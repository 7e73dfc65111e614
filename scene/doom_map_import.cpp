// Map import: the plain records of archives/doom_geometry.h turned into the
// shared quadrangle and polygon records and handed to the scene, which merges
// them by texture.
#include "scene/doom_map_import.h"

#include <numbers>
#include <optional>

#include "archives/doom_bsp.h"
#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "core/name_list.h"
#include "core/paths.h"
#include "scene/map_sky.h"
#include "scene/map_things.h"
#include "scene/polygon_info.h"
#include "scene/scene.h"

namespace kestrane {

namespace {

COLORREF Grey(uint8_t light, float brightness) {
  const uint32_t g = static_cast<uint32_t>(SectorGrey(light, brightness));
  return g | (g << 8) | (g << 16);
}

// The scene's textures are named by entry reference into the WAD; a texture
// the scene does not hold falls back to a picture file of the same name.
std::string MapTextureReference(TD3DScene& scene, const std::string& wad, const std::string& name) {
  std::string ref = MakeEntryReference(wad, name);
  if (scene.Caches->Textures.IndexOf(ref) >= 0) return ref;
  return name + ".BMP";
}

// The second texture of a flat's pass pair: black under the flats whose
// dark parts are meant to show through.
std::string FlatPassTexture(TWadKind wad_kind, const std::string& flat) {
  if (wad_kind == TWadKind::Doom)
    for (const char* f : {"FLOOR6_2", "FLAT10", "NUKAGE1", "RROCK13", "RROCK04"})
      if (flat == f) return "black";
  if (wad_kind == TWadKind::Heretic && flat == "FLOOR30") return "black";
  return "";
}

// The map's sky texture as a texture of its own; none when the WAD has
// neither the map's sky nor SKY1 (the clear colour shows then).
std::unique_ptr<TDirect3DTexture2> LoadSkyTexture(TD3DScene& scene, TGameWad& wad, const std::string& wadName,
                                                  const TMapTextureDirectory& directory, const std::string& mapName,
                                                  TWadKind kind) {
  auto present = [&](const std::string& n) { return directory.Find(n) || wad.FindNormal(n) >= 0; };
  std::string name = MapSkyTexture(mapName, kind);
  if (!present(name)) name = "SKY1";
  if (!present(name)) return nullptr;
  std::unique_ptr<TBitmap> picture = scene.LoadWadPicture(wadName, name);
  if (!picture || picture->GetWidth() <= 0 || picture->GetHeight() <= 0) return nullptr;
  return std::make_unique<TDirect3DTexture2>(scene.DXDraw, *picture);
}

}  // namespace

D3DVECTOR MapToScene(double x, double y, double height, int32_t scale) {
  return MakeVector(static_cast<float>(x / scale), static_cast<float>(height / scale * 4 / 3),
                    static_cast<float>(y / scale));
}

bool MapStartView(const TDoomMap& map, int32_t scale, TMapView& view) {
  if (scale <= 0) scale = 1;
  const TMapThing* start = FindPlayerStart(map);
  if (!start) return false;
  const int sector = SectorAt(map, start->x, start->y);
  const int32_t floor = sector >= 0 ? map.sectors[static_cast<size_t>(sector)].floor : 0;
  view.position = MapToScene(start->x, start->y, floor + 41, scale);
  view.rotation = MakeVector(0, static_cast<float>(std::numbers::pi / 2 - start->angle * std::numbers::pi / 180), 0);
  return true;
}

bool MapPlayerView(const std::string& wadName, const std::string& mapName, int32_t scale, TMapView& view) {
  return MapStartView(ReadDoomMap(wadName, mapName, DetectWadKind(wadName)), scale, view);
}

bool ImportedMapStart(const TD3DScene& scene, TMapView& view) {
  return scene.ImportedMap && MapStartView(*scene.ImportedMap, kMapImportScale, view);
}

namespace {

// One import: what its steps share.
struct TMapImport {
  TD3DScene& scene;
  const std::string& wadName;
  int32_t scale;
  float brightness;
  TWadKind kind;
  const TDoomMap& map;
  TMapDrawing* drawing;  // null unless the map is drawn by its BSP
  TMapSky* sky;          // null unless the map is shown as the game shows it

  void NotePiece(int32_t line, int32_t sector) {
    if (drawing) drawing->AddPiece(scene.LastMerge, line, sector);
  }

  // Only textures the scene holds get merge targets: the walls and flats of
  // a missing one are named by a picture file instead and never merge into
  // them (thousands of empty targets would only be made and thrown away).
  void AddMergeTargets(const TMapGeometry& geometry) {
    TStringList flats, walls;
    auto add_held = [&](TStringList& list, const std::string& n) {
      const std::string ref = MakeEntryReference(wadName, n);
      if (scene.Caches->Textures.IndexOf(ref) >= 0) list.Add(ref);
    };
    for (const std::string& n : geometry.flat_names) add_held(flats, n);
    for (const std::string& n : geometry.wall_names) add_held(walls, n);
    scene.AddPolygonsForTextures(flats, true, false, 1);
    scene.AddPolygonsForTextures(walls, false, true, 1);
    scene.AddPolygonsForTextures(walls, false, true, 3);
  }

  static constexpr size_t kProgressStep = 64;

  void AddWalls(const TMapGeometry& geometry, int32_t id) {
    TD3DQuadrangleInfo quad;
    quad.Id = id;
    for (size_t i = 0; i < geometry.walls.size(); ++i) {
      const TMapWall& w = geometry.walls[i];
      if (sky && w.between_skies) continue;
      if (i % kProgressStep == 0) scene.ReportLoadProgress(0.6 + 0.2 * static_cast<double>(i) / geometry.walls.size());
      quad.Flags = w.flags;
      quad.Transparent = w.transparent ? 1 : 0;
      quad.Color0 = quad.Color1 = quad.Color2 = quad.Color3 = Grey(w.light, brightness);
      quad.TextureName = MapTextureReference(scene, wadName, w.texture);
      quad.Corner0 = MapToScene(w.p.x, w.p.y, w.top, scale);
      quad.Corner1 = MapToScene(w.q.x, w.q.y, w.top, scale);
      quad.Corner2 = MapToScene(w.p.x, w.p.y, w.bottom, scale);
      quad.Corner3 = MapToScene(w.q.x, w.q.y, w.bottom, scale);
      quad.TexRepeatU = w.repeat_u;
      quad.TexRepeatV = w.repeat_v;
      quad.TexOffsetU = w.offset_u;
      quad.TexOffsetV = w.offset_v;
      scene.AddPolygonMerged(quad);
      NotePiece(w.line, -1);
    }
  }

  void AddFlats(const TMapGeometry& geometry, int32_t id) {
    TD3DPolygonInfo poly;
    poly.Id = static_cast<uint32_t>(id);
    poly.TextureCount = 1;
    poly.TexOffsetU = 0;
    poly.TexOffsetV = 0;
    poly.PlanarMapping = true;
    poly.Passes = 16;
    poly.CullMode = 1;
    for (size_t s = 0; s < geometry.sectors.size(); ++s) {
      if (s % kProgressStep == 0)
        scene.ReportLoadProgress(0.8 + 0.2 * static_cast<double>(s) / geometry.sectors.size());
      const TSectorGeometry& g = geometry.sectors[s];
      if (g.batches.empty()) continue;
      const TMapSector& sector = map.sectors[s];
      poly.Color = Grey(sector.light, brightness);
      poly.TexRepeatU = poly.TexRepeatV = static_cast<float>(scale / 64.0);
      const std::string floor_ref = MapTextureReference(scene, wadName, sector.floor_flat);
      const std::string ceiling_ref = MapTextureReference(scene, wadName, sector.ceiling_flat);
      for (const TMapFlatBatch& b : g.batches)
        AddSectorBatch(poly, sector, static_cast<int32_t>(s), b, floor_ref, ceiling_ref);
    }
  }

  // One batch of a sector's flats: its floor and its ceiling, or the sky's
  // surfaces where either is sky.
  void AddSectorBatch(TD3DPolygonInfo& poly, const TMapSector& sector, int32_t s, const TMapFlatBatch& b,
                      const std::string& floor_ref, const std::string& ceiling_ref) {
    const bool floor = !IsSkyFlat(sector.floor_flat), ceiling = !IsSkyFlat(sector.ceiling_flat);
    poly.PrimitiveType = b.primitive;
    poly.VertexCount = static_cast<int16_t>(b.vertices.size());
    poly.Positions.resize(b.vertices.size());
    for (size_t k = 0; k < b.vertices.size(); ++k) {
      const TMapVertex& p = map.vertices[static_cast<size_t>(b.vertices[k])];
      poly.Positions[k] = MapToScene(p.x, p.y, sector.floor, scale);
    }
    poly.Textures[0] = floor_ref;
    poly.Textures[1] = FlatPassTexture(kind, sector.floor_flat);
    if (floor) {
      scene.AddPolygonMerged(poly);
      NotePiece(-1, s);
    }
    if (sky && !floor) sky->AddSurface(static_cast<D3DPRIMITIVETYPE>(b.primitive), poly.Positions, s);
    poly.Textures[0] = ceiling_ref;
    poly.Textures[1] = FlatPassTexture(kind, sector.ceiling_flat);
    if (!ceiling && !sky) return;
    const float y = MapToScene(0, 0, sector.ceiling, scale).y;
    for (D3DVECTOR& p : poly.Positions) p.y = y;
    if (ceiling) {
      scene.AddPolygonMerged(poly);
      NotePiece(-1, s);
    } else {
      sky->AddSurface(static_cast<D3DPRIMITIVETYPE>(b.primitive), poly.Positions, s);
    }
  }
};

}  // namespace

void ImportDoomMap(TD3DScene& scene, const std::string& wadName, const std::string& mapFile, const std::string& mapName,
                   int32_t scale, float brightness, bool makeMergeTargets, uint64_t sector_budget,
                   uint64_t map_budget) {
  if (scale <= 0) scale = 1;
  const TFolderListingCache listings;  // textures the WAD lacks are looked for as files, in the same folders
  const TWadKind kind = DetectWadKind(wadName);
  const std::string map_path = mapFile.empty() ? wadName : mapFile;
  TGameWad wad(wadName);
  // The map and its BSP come from the one file that holds the map, read once;
  // the BSP is read against the map as stored, before the geometry merges its
  // vertices.
  std::optional<TGameWad> other_file;
  TGameWad& map_file = map_path == wadName ? wad : other_file.emplace(map_path);
  TDoomMap map = ReadDoomMap(map_file, map_path, mapName, kind);
  // Kept as stored for those that walk the map or start in it: the geometry
  // below gives the lines merged vertices.
  auto as_stored = std::make_shared<const TDoomMap>(map);
  TMapBsp bsp;
  const TBspOutcome bsp_outcome = ReadMapBsp(map_file, NormalLumpName(mapName), map, bsp);
  // One map per scene is drawn by its BSP; a second merged into it draws all.
  const bool first_map = !scene.MapDrawing && scene.Objects.Count() == 0;
  auto drawing = first_map ? std::make_unique<TMapDrawing>(std::move(bsp), bsp_outcome, map, scale) : nullptr;
  scene.MapDrawing.reset();
  TMapTextureDirectory directory;
  directory.Read(wad);
  scene.ReportLoadProgress(0.1);
  const TMapGeometry geometry = BuildMapGeometry(map, directory, scale, sector_budget, map_budget);
  scene.ReportLoadProgress(0.3);

  TStringList names;
  for (const std::string& n : geometry.texture_names) names.Add(n);
  scene.LoadWadTextures(wadName, names, "");
  scene.ReportLoadProgress(0.6);
  // The map as the game shows it: sky and things beside the objects.
  std::shared_ptr<TMapSky> sky;
  TMapImport import{scene, wadName, scale, brightness, kind, map, drawing.get(), nullptr};
  if (makeMergeTargets) import.AddMergeTargets(geometry);
  if (scene.WantMapScenery) {
    sky = std::make_shared<TMapSky>();
    sky->SetTexture(LoadSkyTexture(scene, wad, wadName, directory, mapName, kind));
    scene.MapThings = TMapThings::Build(scene.DXDraw, wad, map, kind, scale, brightness);
    import.sky = sky.get();
  }
  const int32_t id = scene.NextId();
  import.AddWalls(geometry, id);
  import.AddFlats(geometry, id);
  if (makeMergeTargets) scene.DeleteEmptyPolygons();
  if (sky) {
    sky->SetMap(std::move(map), scale);
    scene.MapSky = std::move(sky);
  }
  scene.ImportedMap = std::move(as_stored);
  scene.MapDrawing = std::move(drawing);
  scene.ReportLoadProgress(1);
}

}  // namespace kestrane
