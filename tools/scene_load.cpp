/*
 * Loads a scene operand with LoadFromAny. When that fails, it raises a file-open error with
 * ENOENT's text, naming the archive part of an entry reference or else the whole operand.
 */
#include "tools/scene_load.h"

#include <cerrno>
#include <cstring>

#include "archives/entry_reference.h"
#include "core/core_messages.h"
#include "core/exception.h"
#include "core/strutil.h"
#include "scene/scene.h"

namespace kestrane::tool {

void LoadSceneOperand(TD3DScene& scene, const std::string& operand) {
  if (scene.LoadFromAny(operand)) return;
  std::string container, entry;
  const std::string missing = SplitEntryReference(operand, container, entry) ? container : operand;
  throw EFOpenError(Format(msg::kFOpenError, missing.c_str(), std::strerror(ENOENT)));
}

}  // namespace kestrane::tool
