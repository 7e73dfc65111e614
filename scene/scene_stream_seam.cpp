// Scene streams and files are not written or read yet: a scene is built,
// drawn and rebuilt from its records. The scene-file code replaces this file.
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
