#include "scene/game_textures.h"

#include <algorithm>

#include "archives/entry_reference.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "images/palettes.h"
#include "scene/scene.h"

namespace kestrane {

TPaletteProvider BuiltInPaletteProvider() {
  return [](TFallbackPalette f) {
    switch (f) {
      case fpHeretic: return BuiltInPalette(gpHeretic);
      case fpHexen: return BuiltInPalette(gpHexen);
      case fpStrife: return BuiltInPalette(gpStrife);
      case fpQuake1: return BuiltInPalette(gpQuake1);
      case fpQuake2: return BuiltInPalette(gpQuake2);
      case fpHalfLife: return BuiltInPalette(gpHalfLife);
      case fpDoom:
      default: return BuiltInPalette(gpDoom);
    }
  };
}

std::unique_ptr<TBitmap> LoadEntryReferencePicture(std::string_view reference) {
  return LoadEntryReferencePicture(reference, BuiltInPaletteProvider());
}

namespace {

// Loaded textures go straight into the scene's cache.
TGameTextureSink CacheSink(TD3DScene& scene) {
  return {[&scene](const std::string& key) { return scene.Caches->Textures.IndexOf(key) >= 0; },
          [&scene](const std::string& key, TBitmap& bitmap, bool power_of_two) {
            if (power_of_two) FitPowerOfTwoSides(bitmap);
            scene.CacheTexture(key, bitmap);
            scene.ReportLoadProgress(-1);
          }};
}

// The mip level a render mode reads: the halved modes the level of their
// size, the modes that draw no texture detail (tiny, wireframe, points) the
// smallest.
int MipLevelOf(TRenderMode mode) {
  switch (mode) {
    case TRenderMode::Half: return 1;
    case TRenderMode::Quarter: return 2;
    case TRenderMode::Normal:
    case TRenderMode::Smoothed: return 0;
    default: return 3;
  }
}

TPakTextureRequest PakRequest(TD3DScene& scene, const std::string& path, int version, int family) {
  TPakTextureRequest r;
  // The version is detected on the file the scene resolved, so an archive found
  // beside the scene file (not in the working folder) is still recognised.
  r.name = path;
  r.path = path;
  r.version = version;
  r.family = family;
  r.mip_level = MipLevelOf(scene.RenderMode);
  r.resolve = [&scene](const std::string& n) { return scene.ResolveFileName(n); };
  return r;
}

}  // namespace

bool TD3DScene::LoadWadTextures(const std::string& wad, TStringList& names, const std::string& suffix) {
  const std::string path = ResolveFileName(wad);
  // A reference to an archive that is not there names no texture; it does not
  // stop the load it is part of.
  if (!FileExists(path)) return false;
  std::stable_sort(names.Items().begin(), names.Items().end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return LoadWadTextureSet(path, names.Items(), suffix, CacheSink(*this), BuiltInPaletteProvider());
}

bool TD3DScene::LoadWadTexture(const std::string& wad, const std::string& name, const std::string& suffix) {
  TStringList one;
  one.Add(name);
  return LoadWadTextures(wad, one, suffix);
}

std::unique_ptr<TBitmap> TD3DScene::LoadWadPicture(const std::string& wad, const std::string& picture) {
  const std::string path = FileExists(wad) ? wad : ResolveFileName(wad);
  if (!FileExists(path)) return nullptr;
  return LoadWadPictureFromFile(path, picture, BuiltInPaletteProvider());
}

std::unique_ptr<TBitmap> TD3DScene::LoadWadPictureRef(const std::string& reference) {
  std::string container, entry;
  if (!SplitEntryReference(reference, container, entry)) return nullptr;
  return LoadWadPicture(container, entry);
}

bool TD3DScene::LoadPakTextures(const std::string& pak, TStringList& names, const std::string& suffix, int32_t version,
                                int32_t family) {
  const std::string path = ResolveFileName(pak);
  if (!FileExists(path)) return false;
  return LoadPakTextureSet(PakRequest(*this, path, version, family), names.Items(), suffix, CacheSink(*this),
                           BuiltInPaletteProvider());
}

bool TD3DScene::LoadPakTexture(const std::string& pak, const std::string& name, const std::string& suffix) {
  TStringList one;
  one.Add(name);
  return LoadPakTextures(pak, one, suffix, -1, -1);
}

std::unique_ptr<TBitmap> TD3DScene::LoadPakPicture(const std::string& pak, const std::string& picture) {
  const std::string path = ResolveFileName(pak);
  if (!FileExists(path)) return nullptr;
  return LoadPakPictureFromFile(PakRequest(*this, path, -1, -1), picture, BuiltInPaletteProvider());
}

std::unique_ptr<TBitmap> TD3DScene::LoadPakPictureRef(const std::string& reference) {
  std::string container, entry;
  if (!SplitEntryReference(reference, container, entry)) return nullptr;
  return LoadPakPicture(container, entry);
}

}  // namespace kestrane
