#pragma once
// The caches a scene shares with the scenes nested in it (textures, data
// streams, search folders, models) and the one look-up every cache goes
// through.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "archives/entry_reference.h"
#include "core/name_list.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "scene/device.h"

namespace kestrane {

class TModel;

// One object, held alike by the top-level scene and its nested scenes, and
// freed with the last of them.
struct TSceneCaches {
  TSceneCaches();
  ~TSceneCaches();
  TSceneCaches(const TSceneCaches&) = delete;
  TSceneCaches& operator=(const TSceneCaches&) = delete;

  // Every entry of every cache freed, the texture count and memory with them.
  void Clear();

  // The last member is destroyed first: models may refer to their streams.
  TNameObjectList<TDirect3DTexture2> Textures;
  TNameObjectList<TStream> Streams;
  TStringList SearchPaths;
  // Texture names looked for in vain since the caches were last cleared (by
  // capitals), with the name the look-up gave back: each is looked for once
  // per load, not once per object that names it.
  std::unordered_map<std::string, std::string> MissingTextures;
  // The bytes of the textures cached (4 a pixel), bounded by
  // TextureMemoryLimit(): a texture past it is not made.
  int64_t TextureBytes = 0;
  bool TextureMemoryLogged = false;
  TNameObjectList<TModel> Models;
};

// The most texture memory one scene (with its nested scenes) caches: 512 MiB,
// or KESTRANE_MAX_TEXTURE_MIB (read once) MiB.
int64_t TextureMemoryLimit();

// The one look-up of the caches: the entry a name denotes is the one cached
// under the name as given; else the one under its key (key(name): where the
// scene being read finds it, see TD3DScene::CacheKey), unless the name is an
// entry reference, which is its own key; else the first entry of the same
// file name in any folder, since names in scenes were written on other
// machines. -1 when none.
template <class T, class KeyOf>
int FindCached(const TNameObjectList<T>& cache, const std::string& name, KeyOf key) {
  int i = cache.IndexOf(name);
  if (i < 0 && !IsEntryReference(name)) i = cache.IndexOf(key(name));
  if (i >= 0) return i;
  const std::string file = ExtractFileName(name);
  for (int k = 0; k < cache.Count(); ++k)
    if (SameText(ExtractFileName(cache.Name(k)), file)) return k;
  return -1;
}

}  // namespace kestrane
