// scene-info: what a scene holds (a scene file, an entry of the program's own
// archive, or a map of a game WAD imported as LoadFromAny does): its texture
// table, its objects in drawing order with their counts, and optionally each
// object's geometry and the light records.
#include <cstdio>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "tools/scene_load.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kUsage =
    "scene-info SCENE [--json] [--geometry]\n"
    "  SCENE is a scene file or ->ARCHIVE::ENTRY (an entry of the program's own archive, or a map\n"
    "  of a game WAD, imported). Reports the stream version, the texture table, every object\n"
    "  (kind, name, id, vertices, triangles, hidden), the counts per kind, lights, actions and\n"
    "  custom data.\n"
    "  --json      one JSON object\n"
    "  --geometry  each object's geometry and the light records besides";

void Vector(Json& j, const D3DVECTOR& v) { j.BeginArray().Float(v.x).Float(v.y).Float(v.z).EndArray(); }

void Geometry(Json& j, TD3DObject& o) {
  if (auto* q = dynamic_cast<TD3DQuadrAngle*>(&o)) {
    const TD3DQuadrangleInfo& r = q->Info;
    j.Key("corners").BeginArray();
    for (int i = 0; i < 4; ++i) Vector(j, r.Corner(i));
    j.EndArray().Key("colors").BeginArray();
    for (int i = 0; i < 4; ++i) j.UInt(r.Color(i));
    j.EndArray().Key("flags").Int(r.Flags).Key("transparent").Bool(r.Transparent != 0);
    j.Key("tex").BeginArray().Float(r.TexRepeatU).Float(r.TexRepeatV).Float(r.TexOffsetU).Float(r.TexOffsetV).EndArray();
  } else if (auto* p = dynamic_cast<TD3DPolygon*>(&o)) {
    TD3DPolygonInfo r;
    p->GetInfo(r);
    j.Key("primitive_type").Int(r.PrimitiveType).Key("color").UInt(r.Color).Key("planar").Bool(r.PlanarMapping);
    j.Key("passes").Int(r.Passes).Key("cull_mode").UInt(r.CullMode).Key("merge_target").Bool(p->MergeTarget);
    j.Key("positions").BeginArray();
    for (const auto& v : r.Positions) Vector(j, v);
    j.EndArray().Key("textures").BeginArray();
    for (int k = 0; k < r.TextureCount && k < kTextureNameCount / 2; ++k)
      j.BeginArray().String(r.Textures[2 * k]).String(r.Textures[2 * k + 1]).EndArray();
    j.EndArray();
  } else if (auto* a = dynamic_cast<TD3DActor*>(&o)) {
    const TD3DActorInfo& r = a->Info;
    j.Key("model").String(r.ModelName).Key("position");
    Vector(j, r.Position);
    j.Key("rotation");
    Vector(j, r.Rotation);
    j.Key("scale").Float(r.Scale);
    j.Key("anim").BeginArray().Int(r.AnimStart).Int(r.AnimEnd).Float(r.AnimDuration).EndArray();
  } else if (auto* s = dynamic_cast<TD3DScene*>(&o)) {
    j.Key("file").String(s->Info.FileName).Key("offset");
    Vector(j, s->Info.Offset);
    j.Key("rotation_offset");
    Vector(j, s->Info.RotationOffset);
  }
}

int Run(const std::vector<std::string>& args) {
  std::string operand;
  bool json = false, geometry = false;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else if (a == "--geometry") geometry = true;
    else if (IsOption(a)) throw UsageError{"unknown option " + a};
    else if (operand.empty()) operand = a;
    else throw UsageError{"one scene only"};
  }
  if (operand.empty()) throw UsageError{"no scene given"};

  TD3DScene scene(nullptr);
  LoadSceneOperand(scene, operand);
  const std::vector<std::string> textures = scene.TextureTableNames();
  const int kinds[] = {kKindQuadrangle, kKindPolygon, kKindScene, kKindActor};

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

  Json j;
  j.BeginObject().Key("version").Int(scene.VersionRead).Key("textures").BeginArray();
  for (const auto& t : textures) j.String(t);
  j.EndArray().Key("objects").BeginArray();
  for (int i = 0; i < scene.Objects.Count(); ++i) {
    TD3DObject& o = *scene.Objects.Object(i);
    j.BeginObject().Key("kind").Int(o.Kind()).Key("name").String(scene.Objects.Name(i)).Key("id").Int(o.Id());
    j.Key("vertex_count").Int(o.GetVertexCount()).Key("triangle_count").Int(o.GetTriangleCount());
    j.Key("hidden").Bool(o.Hidden);
    if (geometry) Geometry(j, o);
    j.EndObject();
  }
  j.EndArray().Key("counts").BeginObject();
  for (int k : kinds) j.Key(std::to_string(k)).Int(scene.CountByKind(k));
  j.EndObject();
  j.Key("lights").Int(static_cast<long long>(scene.Lights.size()));
  j.Key("actions").Int(static_cast<long long>(scene.Actions.size()));
  j.Key("custom_data").Int(scene.CustomData.Count());
  if (geometry) {
    j.Key("light_records").BeginArray();
    for (const auto& l : scene.Lights) {
      const TLightInfo& r = l->Info;
      j.BeginObject().Key("id").Int(r.Id).Key("diffuse").UInt(r.DiffuseColor).Key("specular").UInt(r.SpecularColor);
      j.Key("radius").Float(r.Radius).Key("reach_factor").Float(r.ReachFactor).Key("position");
      Vector(j, r.LightPosition);
      j.Key("mode").Int(r.LightMode).EndObject();
    }
    j.EndArray();
  }
  j.EndObject();
  std::printf("%s\n", j.Str().c_str());
  return kExitOk;
}

int RunSave(const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  for (const auto& a : args) {
    if (IsOption(a)) throw UsageError{"unknown option " + a};
    operands.push_back(a);
  }
  if (operands.size() != 2) throw UsageError{"a scene and an output file are needed"};
  TD3DScene scene(nullptr);
  LoadSceneOperand(scene, operands[0]);
  scene.SaveToFile(operands[1]);
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(scene_info, "scene-info", kUsage, Run);
KESTRANE_TOOL_COMMAND(scene_save, "scene-save",
                      "scene-save SCENE_IN OUT.d3d\n"
                      "  Loads a scene (as scene-info does) and saves it again as a scene file.",
                      RunSave);

}  // namespace kestrane::tool
