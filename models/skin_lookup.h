#pragma once
// Finding a model's skin when the user names none: the viewer (command line,
// drag and drop, recent models, an Open left without a texture) and
// `kestrane-tool render` without SKIN both ask this one function.
#include <string>
#include <vector>

namespace kestrane {

// The picture extensions the lookup accepts (without the dot, compared
// without regard to case), in the order of preference beside the model:
// "pcx" and "tga" (the games' own skin formats) first when registered, then
// every other format of the picture registry in its registration order.
std::vector<std::string> SkinPictureExtensions();

// The skin file for model_file, or "" when none is found. In this order:
// 1. each name in stored_skins (an MD2's skin section), as a path relative to
//    a game folder: its longest tail that exists below the model's folder or
//    one of its parents (as many levels up as the name has folders), so that
//    `models/players/x/skin.pcx` is found from any folder of the tree and
//    `skin.pcx` beside the model; "." and ".." parts, roots and drive letters
//    are dropped, so a stored name cannot reach outside those folders;
// 2. a picture beside the model with the model's base name (sydney.md2 ->
//    sydney.pcx, then sydney.tga, ...);
// 3. a picture in the model's folder whose name starts with the base name
//    (faerie.md2 -> faerie2.pcx), the first by name.
// Names match without regard to case; only regular files whose extension is
// in extensions count. Nothing is read but folder listings.
std::string FindModelSkin(const std::string& model_file, const std::vector<std::string>& stored_skins,
                          const std::vector<std::string>& extensions = SkinPictureExtensions());

// The same, with the stored names read from the file when it is an MD2 (its
// header and skin section only; a file that cannot be read has none).
std::string FindModelSkin(const std::string& model_file);

}  // namespace kestrane
