// Placeholder until the map importer lands: every import is refused.
#include "scene/doom_map_import.h"

#include "core/exception.h"
#include "core/strutil.h"
#include "scene/scene_messages.h"

namespace kestrane {

void ImportDoomMap(TD3DScene&, const std::string&, const std::string& mapFile, const std::string&, int32_t, float,
                   bool) {
  throw Exception(Format(msg::kSceneFilesMissing, mapFile.c_str()));
}

}  // namespace kestrane
