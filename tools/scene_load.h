#pragma once
// Loading a SCENE operand of the scene commands: a scene file, or an archive
// reference ->ARCHIVE::ENTRY naming an entry of the program's own archive or
// a map of a game WAD (imported), as the scene's LoadFromAny does.
#include <string>

namespace kestrane {
class TD3DScene;
}

namespace kestrane::tool {

// Raises the scene's error, or "Cannot open file ..." when the operand names
// nothing that exists.
void LoadSceneOperand(TD3DScene& scene, const std::string& operand);

}  // namespace kestrane::tool
