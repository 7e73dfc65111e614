#pragma once
// Every way a model is named, opened in one place (the scene's model cache,
// the viewer and kestrane-tool share it):
// - a model file (MD2, MDL, MD3, VRT, X);
// - a player folder, or head.md3, upper.md3 or lower.md3 of a folder that
//   holds all three: the assembled player;
// - "->ARCHIVE::path" for any of these inside a PAK, BSP, WAD or PK3.
// MD3 and player surfaces get their textures from .skin files or shader
// names, found where the model is (for PK3, in every PK3 of its folder); an
// MD2 inside an archive gets its stored skin from the archive.
#include <memory>
#include <string>
#include <vector>

#include "models/model.h"

namespace kestrane {

// The model (check ErrorCode and ErrorReason). A name that leads nowhere
// raises the file error; a player folder missing a part is a failed read.
std::unique_ptr<TModel> OpenModel(const std::string& name);

// Whether a model finds its own textures (MDL's embedded skin, MD3 and player
// surfaces, models inside archives), so no skin is looked for beside it.
bool ModelFindsOwnTextures(const std::string& name);

// The models of a PAK, BSP or PK3 file, as entry names: MD2, MDL and MD3
// files, where three player parts share a folder that folder ("models/
// players/sarge/") in their place, in the archive's order. Raises the
// archive's error when it cannot be read.
std::vector<std::string> ListArchiveModels(const std::string& archive);

// Whether name is opened by OpenModel rather than read as one model file:
// an entry reference, a folder, or a part of a player folder.
bool IsCompositeModelName(const std::string& name);

}  // namespace kestrane
