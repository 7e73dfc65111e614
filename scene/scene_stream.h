#pragma once
// The layout of a scene stream, shared by its reader and its writer: the tag
// of the tagged layout, and the most texture-name pairs an object has.
#include "scene/scene_object.h"

namespace kestrane {

inline constexpr char kSceneStreamTag[8] = {'D', '3', 'D', 'W', 'O', 'R', 'L', 'D'};
inline constexpr int kMaxTexturePairs = kTextureNameCount / 2;

}  // namespace kestrane
