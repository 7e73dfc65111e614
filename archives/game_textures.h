#pragma once
// Textures of the game archives, loaded in batches one archive at a time: the
// flats, composed wall textures and sprites of Doom-family WADs, and the WAL,
// mip and M8 textures of Quake-family PAK and BSP files. The archive side
// reads and decodes; the caller (the scene) owns the cache and the device
// textures and is reached through a small sink, so nothing here knows a scene.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archives/doom_picture.h"
#include "archives/wad_kind.h"
#include "core/bitmap.h"

namespace kestrane {

// The built-in palettes a loader may fall back on (the program keeps them as
// blobs in images/; the caller hands them in).
enum TFallbackPalette { fpDoom, fpHeretic, fpHexen, fpStrife, fpQuake1, fpQuake2, fpHalfLife };
using TPaletteProvider = std::function<TGamePaletteBytes(TFallbackPalette)>;

// The built-in palette of a game WAD that has none of its own: Heretic's,
// Hexen's or Strife's for theirs, Doom's for every other kind.
TFallbackPalette FallbackPaletteOf(TWadKind kind);

struct TGameTextureSink {
  // Is a texture cached under this key (without regard to case)?
  std::function<bool(const std::string& key)> IsCached;
  // Make a texture of the bitmap (after MakePowerOfTwo with stretching when
  // power_of_two is set) and cache it under key.
  std::function<void(const std::string& key, TBitmap& bitmap, bool power_of_two)> Add;
};

// The cache key of a loaded texture: with a suffix the lump name followed by
// the suffix (a "." put between unless the suffix begins with one); without,
// the entry reference "->" archive "::" lump.
std::string TextureKey(std::string_view lump, std::string_view suffix, std::string_view archive_path);

// ---- Doom-family WADs

// Loads every flat, composed texture and sprite named in names (compared
// without regard to case) that is not cached yet. path is the WAD file
// (already resolved). False at once for a file that is no game WAD; true
// otherwise, also when some names were not found.
bool LoadWadTextureSet(const std::string& path, const std::vector<std::string>& names, std::string_view suffix,
                       const TGameTextureSink& sink, const TPaletteProvider& palettes);
// One picture by name: an 8-bit bitmap in the working palette (64 x 64 black
// when nothing matched); searched as a flat, a patch, a texture definition and
// a sprite in that order, a later match replacing an earlier one. nullptr for
// a file that is no game WAD.
std::unique_ptr<TBitmap> LoadWadPictureFromFile(const std::string& path, std::string_view picture,
                                                const TPaletteProvider& palettes);

// ---- Quake-family PAK and BSP files

struct TPakTextureRequest {
  std::string name;   // as the caller gave it (version detection uses it)
  std::string path;   // the resolved archive or map
  int version = -1;   // BSP version; -1: detect from name
  int family = -1;    // BspFamily; -1: from the version
  int mip_level = 0;  // which of a mip texture's four levels is read: 0 the whole size, 3 an eighth
  // The scene's file-name resolution (candidates for palettes and textures).
  std::function<std::string(const std::string&)> resolve;
};
// Loads the named textures (WAL, mip textures, or M8 pictures by name + ".m8")
// that are not cached. False when the family is neither 1 nor 2 or a name was
// not found.
bool LoadPakTextureSet(const TPakTextureRequest& request, const std::vector<std::string>& names,
                       std::string_view suffix, const TGameTextureSink& sink, const TPaletteProvider& palettes);
// One picture at mip level 0 (texel 255 transparent, 0 dark), or nullptr when
// the family does not fit or the picture is not there.
std::unique_ptr<TBitmap> LoadPakPictureFromFile(const TPakTextureRequest& request, std::string_view picture,
                                                const TPaletteProvider& palettes);

// The picture an entry reference names, resolved the way the scene resolves
// archive textures: a game WAD through LoadWadPictureFromFile, a PAK or BSP
// through LoadPakPictureFromFile, the program's own archive by reading the
// lump with the picture class its extension chooses. Raises the program's
// message when nothing can be made of it.
std::unique_ptr<TBitmap> LoadEntryReferencePicture(std::string_view reference, const TPaletteProvider& palettes);

}  // namespace kestrane
