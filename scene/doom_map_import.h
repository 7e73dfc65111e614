#pragma once
// Importing one map of a Doom-family game WAD into a scene: walls become
// quadrangles, floors and ceilings polygons, merged by texture through the
// scene's AddPolygonMerged.
#include <cstdint>
#include <string>

#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "core/vecmath.h"

namespace kestrane {

class TD3DScene;

// The scale and brightness a scene imports a game WAD's map with; the viewer
// and the tool place their cameras in the same units.
inline constexpr int32_t kMapImportScale = 32;
inline constexpr float kMapImportBrightness = 0.3f;

// A map point (x, y) at height h in scene units: (x / scale, h / scale x 4/3,
// y / scale); scene y is up.
D3DVECTOR MapToScene(double x, double y, double height, int32_t scale);

// Where a player stands in a map: the first player-1 start, eye height 41
// map units above the floor of the sector holding it, facing its angle (scene
// rotation: pitch 0, yaw pi/2 - angle). False when the map has no start.
struct TMapView {
  D3DVECTOR position{0, 0, 0};
  D3DVECTOR rotation{0, 0, 0};
};
bool MapStartView(const TDoomMap& map, int32_t scale, TMapView& view);
// The same for a map read from a WAD.
bool MapPlayerView(const std::string& wadName, const std::string& mapName, int32_t scale, TMapView& view);
// Where the viewer and the tool start in a map the scene imported (LoadFromWad
// of a game WAD, at kMapImportScale): its player start. False for a scene
// that imported no map, or a map without a start.
bool ImportedMapStart(const TD3DScene& scene, TMapView& view);

// Adds the map's surfaces to the scene. The map's lumps come from mapFile
// (wadName when empty); the WAD kind, texture directory, textures and texture
// references use wadName. Raises Exception when the map is not in the file.
// Progress goes to the scene's OnLoadProgress as the import runs. The
// geometry's work budgets are the defaults unless given (the fuzz target runs
// under sanitizers with smaller ones).
void ImportDoomMap(TD3DScene& scene, const std::string& wadName, const std::string& mapFile, const std::string& mapName,
                   int32_t scale, float brightness, bool makeMergeTargets, uint64_t sector_budget = kSectorWorkBudget,
                   uint64_t map_budget = kMapWorkBudget);

}  // namespace kestrane
