// scene-info: what a scene holds (a scene file, an entry of the program's own
// archive, or a map of a game WAD imported as LoadFromAny does): its texture
// table, its objects in drawing order with their counts, and optionally each
// object's geometry and the light records.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "tools/scene_load.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kSynopsis = "scene-info SCENE [--json] [--geometry]";
constexpr const char* kDescription =
    "SCENE is a scene file or ->ARCHIVE::ENTRY (an entry of the program's own archive, or a map\n"
    "of a game WAD, imported). Reports the stream version, the texture table, every object\n"
    "(kind, name, id, vertices, triangles, hidden), the counts per kind, lights, actions and\n"
    "custom data.";

Json Vector(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

// Each kind's own record, added to the object's entry.
void Geometry(Json& j, TD3DObject& o) {
  // The casts are tried in this order and the first match wins; an object of none of these kinds
  // gets no extra fields.
  if (auto* q = dynamic_cast<TD3DQuadrAngle*>(&o)) {
    const TD3DQuadrangleInfo& r = q->Info;
    Json corners = Json::array(), colors = Json::array();
    // Corners and colours are read by index 0 to 3, so both arrays always hold four elements.
    for (int i = 0; i < 4; ++i) {
      corners.push_back(Vector(r.Corner(i)));
      colors.push_back(r.Color(i));
    }
    j["corners"] = std::move(corners);
    j["colors"] = std::move(colors);
    j["flags"] = r.Flags;
    // Transparent is stored as a number; any non-zero value is output as true.
    j["transparent"] = r.Transparent != 0;
    // The tex array holds repeat U, repeat V, offset U and offset V, in that order.
    j["tex"] = {r.TexRepeatU, r.TexRepeatV, r.TexOffsetU, r.TexOffsetV};
  } else if (auto* p = dynamic_cast<TD3DPolygon*>(&o)) {
    // GetInfo fills a local record, which the fields below are read from.
    TD3DPolygonInfo r;
    p->GetInfo(r);
    j["primitive_type"] = r.PrimitiveType;
    j["color"] = r.Color;
    j["planar"] = r.PlanarMapping;
    j["passes"] = r.Passes;
    j["cull_mode"] = r.CullMode;
    j["merge_target"] = p->MergeTarget;
    Json positions = Json::array(), textures = Json::array();
    for (const auto& v : r.Positions) positions.push_back(Vector(v));
    // Texture names are stored in pairs in one flat array, pair k at indices 2k and 2k+1; the loop
    // stops at TextureCount or at half the array, whichever comes first.
    for (int k = 0; k < r.TextureCount && k < kTextureNameCount / 2; ++k)
      textures.push_back({r.Textures[2 * k], r.Textures[2 * k + 1]});
    j["positions"] = std::move(positions);
    j["textures"] = std::move(textures);
  } else if (auto* a = dynamic_cast<TD3DActor*>(&o)) {
    const TD3DActorInfo& r = a->Info;
    j["model"] = r.ModelName;
    j["position"] = Vector(r.Position);
    j["rotation"] = Vector(r.Rotation);
    j["scale"] = r.Scale;
    j["anim"] = {r.AnimStart, r.AnimEnd, r.AnimDuration};
  } else if (auto* s = dynamic_cast<TD3DScene*>(&o)) {
    j["file"] = s->Info.FileName;
    j["offset"] = Vector(s->Info.Offset);
    j["rotation_offset"] = Vector(s->Info.RotationOffset);
  }
}

int Run(const CLI::App& command, bool json, bool geometry) {
  const std::vector<std::string> operands = Operands(command);
  if (operands.empty()) throw UsageError{"no scene given"};
  if (operands.size() > 1) throw UsageError{"one scene only"};
  const std::string& operand = operands[0];

  // A scene with a null surface is only loaded here, for inspection, not drawn.
  TD3DScene scene(nullptr);
  LoadSceneOperand(scene, operand);
  const std::vector<std::string> textures = scene.TextureTableNames();
  // The order of the kinds matches the labels in the text summary, and each kind's number becomes
  // a key in the JSON counts.
  const int kinds[] = {kKindQuadrangle, kKindPolygon, kKindScene, kKindActor};

  // The text output is a summary only: --geometry has no effect on it.
  if (!json) {
    std::printf("scene: %s\n", operand.c_str());
    std::printf("version: %d\n", scene.VersionRead);
    std::printf("textures: %zu\n", textures.size());
    std::printf("objects: %d (quadrangles %d, polygons %d, nested scenes %d, actors %d)\n", scene.Objects.Count(),
                scene.CountByKind(kinds[0]), scene.CountByKind(kinds[1]), scene.CountByKind(kinds[2]),
                scene.CountByKind(kinds[3]));
    std::printf("vertices: %d, triangles: %d\n", scene.GetVertexCount(), scene.GetTriangleCount());
    std::printf("lights: %zu, actions: %zu, custom data: %d\n", scene.Lights.size(), scene.Actions.size(),
                scene.CustomData.Count());
    return kExitOk;
  }

  Json objects = Json::array();
  // Objects are listed by index, with the name taken from the object list and the rest from the
  // object itself.
  for (int i = 0; i < scene.Objects.Count(); ++i) {
    TD3DObject& o = *scene.Objects.Object(i);
    Json entry = {{"kind", o.Kind()},
                  {"name", scene.Objects.Name(i)},
                  {"id", o.Id()},
                  {"vertex_count", o.GetVertexCount()},
                  {"triangle_count", o.GetTriangleCount()},
                  {"hidden", o.Hidden}};
    if (geometry) Geometry(entry, o);
    objects.push_back(std::move(entry));
  }
  Json counts = Json::object();
  // JSON object keys must be strings, so each kind number is converted with to_string.
  for (int k : kinds) counts[std::to_string(k)] = scene.CountByKind(k);
  Json j = {{"version", scene.VersionRead},           {"textures", textures},
            {"objects", std::move(objects)},          {"counts", std::move(counts)},
            {"lights", scene.Lights.size()},          {"actions", scene.Actions.size()},
            {"custom_data", scene.CustomData.Count()}};
  // The lights count is always present; the full light records appear only with --geometry.
  if (geometry) {
    Json lights = Json::array();
    for (const auto& l : scene.Lights) {
      const TLightInfo& r = l->Info;
      lights.push_back({{"id", r.Id},
                        {"diffuse", r.DiffuseColor},
                        {"specular", r.SpecularColor},
                        {"radius", r.Radius},
                        {"reach_factor", r.ReachFactor},
                        {"position", Vector(r.LightPosition)},
                        {"mode", r.LightMode}});
    }
    j["light_records"] = std::move(lights);
  }
  std::printf("%s\n", Dump(j).c_str());
  return kExitOk;
}

int RunSave(const CLI::App& command) {
  const std::vector<std::string> operands = Operands(command);
  // Needs exactly two operands: the scene to load and the file to write.
  if (operands.size() != 2) throw UsageError{"a scene and an output file are needed"};
  TD3DScene scene(nullptr);
  LoadSceneOperand(scene, operands[0]);
  scene.SaveToFile(operands[1]);
  return kExitOk;
}

RunFn Setup(CLI::App& command) {
  // The pair holds --json in first and --geometry in second, shared with the closure so the parsed
  // values outlive Setup.
  auto flags = std::make_shared<std::pair<bool, bool>>(false, false);
  command.add_flag("--json", flags->first, "one JSON object");
  command.add_flag("--geometry", flags->second, "each object's geometry and the light records besides");
  return [&command, flags] { return Run(command, flags->first, flags->second); };
}

RunFn SetupSave(CLI::App& command) {
  return [&command] { return RunSave(command); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(scene_info, "scene-info", kSynopsis, kDescription, Setup);
KESTRANE_TOOL_COMMAND(scene_save, "scene-save", "scene-save SCENE_IN OUT.d3d",
                      "Loads a scene (as scene-info does) and saves it again as a scene file.", SetupSave);

}  // namespace kestrane::tool
