// Scene streams and files join later (scene/scene_file.h). Until then a scene
// can be built, drawn and rebuilt from its records, but not written or read.
#if !__has_include("scene/scene_file.h")
#include "core/strutil.h"
#include "scene/scene.h"
#include "scene/scene_messages.h"

namespace kestrane {

void TD3DScene::SaveToStream(TStream&) { throw Exception(Format(msg::kSceneFilesMissing, "stream")); }

void TD3DScene::LoadFromStream(TStream&, int32_t) { throw Exception(Format(msg::kSceneFilesMissing, "stream")); }

void TD3DScene::LoadSceneFile(const std::string& name) {
  throw Exception(Format(msg::kSceneFilesMissing, name.c_str()));
}

}  // namespace kestrane
#endif
