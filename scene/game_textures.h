#pragma once
// The scene's textures out of game archives: flats, composed wall textures and
// sprites of Doom-family WADs, and WAL, mip and M8 textures of Quake-family
// PAK and BSP files, loaded in batches straight into the texture cache. The
// TD3DScene loaders declared in scene.h are defined beside this header; the
// reading and decoding is in archives/game_textures.h.
#include <memory>
#include <string_view>

#include "archives/game_textures.h"
#include "core/bitmap.h"

namespace kestrane {

// The program's built-in palettes, as the archive loaders take them.
TPaletteProvider BuiltInPaletteProvider();

// The picture an entry reference "->ARCHIVE::NAME" names, resolved as the
// scene resolves it (game WAD, PAK or BSP, or the program's own archive), with
// the built-in palettes as fallback. Raises the program's message when it
// names nothing. For the command-line tools.
std::unique_ptr<TBitmap> LoadEntryReferencePicture(std::string_view reference);

}  // namespace kestrane
