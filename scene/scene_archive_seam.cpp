// The game-archive texture loaders (Doom-family WADs, PAK and BSP files) join
// with scene/game_textures.h and define these operations there. Until then
// an entry reference names no texture: every loader answers that it made none.
#if !__has_include("scene/game_textures.h")
#include "scene/scene.h"

namespace kestrane {

bool TD3DScene::LoadWadTextures(const std::string&, TStringList&, const std::string&) { return false; }
bool TD3DScene::LoadWadTexture(const std::string&, const std::string&, const std::string&) { return false; }
TBitmap* TD3DScene::LoadWadPicture(const std::string&, const std::string&) { return nullptr; }
TBitmap* TD3DScene::LoadWadPictureRef(const std::string&) { return nullptr; }
bool TD3DScene::LoadPakTextures(const std::string&, TStringList&, const std::string&, int32_t, int32_t) {
  return false;
}
bool TD3DScene::LoadPakTexture(const std::string&, const std::string&, const std::string&) { return false; }
TBitmap* TD3DScene::LoadPakPicture(const std::string&, const std::string&) { return nullptr; }
TBitmap* TD3DScene::LoadPakPictureRef(const std::string&) { return nullptr; }

}  // namespace kestrane
#endif
