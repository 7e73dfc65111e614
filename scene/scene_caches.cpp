// The caches of TD3DScene: the key a name is cached under, models and data
// streams opened once, and the texture cache (made at the scene's render
// mode, bounded in memory, renamed through the scene's own stream).
#include "scene/scene_caches.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "images/palettes.h"
#include "models/model.h"
#include "models/model_factory.h"
#include "scene/model_open.h"
#include "scene/scene.h"

namespace kestrane {

// Default construction and destruction are enough: the members are destroyed in reverse order, so
// Models go before the Streams they may refer to.
TSceneCaches::TSceneCaches() = default;
TSceneCaches::~TSceneCaches() = default;

void TSceneCaches::Clear() {
  Textures.Clear();
  MissingTextures.clear();
  // Resetting the byte count lets the memory bound start over. Resetting the logged flag lets the
  // next overflow be logged again.
  TextureBytes = 0;
  TextureMemoryLogged = false;
  Models.Clear();
  Streams.Clear();
}

// The limit is worked out once, on first use. The variable's value is used only if it is a
// positive whole decimal number. "256" gives 256 << 20 = 268435456 bytes, while "256x" or "0"
// falls back to 512 MiB. When the variable is unset, n is 0, so `end` is never read.
int64_t TextureMemoryLimit() {
  static const int64_t limit = [] {
    constexpr int64_t kDefaultMiB = 512;
    const char* v = std::getenv("KESTRANE_MAX_TEXTURE_MIB");
    char* end = nullptr;
    const long long n = v && *v ? std::strtoll(v, &end, 10) : 0;
    return (n > 0 && *end == '\0' ? n : kDefaultMiB) << 20;
  }();
  return limit;
}

// An archive load takes precedence over a resource load, and both take precedence over a plain
// file name.
std::string TD3DScene::CacheKey(const std::string& name) {
  if (WadBacked) return ResolveWadEntryName(name);
  if (ResourceBacked) return ResourceNameOf(name);
  return ResolveFileName(name);
}

template <class T>
int TD3DScene::FindInCache(const TNameObjectList<T>& cache, const std::string& name) {
  // Binds this scene's CacheKey into the shared look-up, so every cache of the scene resolves
  // names the same way.
  return FindCached(cache, name, [this](const std::string& n) { return CacheKey(n); });
}

// ---------------------------------------------------------------------------
// Models and data streams

namespace {

// The entry found at index (none below 0), the name set to the one it is
// cached under.
template <class T>
T* TakeCached(const TNameObjectList<T>& cache, int index, std::string& name) {
  // On a miss the caller's name is left unchanged.
  if (index < 0) return nullptr;
  name = cache.Name(index);
  return cache.Object(index);
}

// The file a model or data name resolves to, opened for reading; the name
// becomes the file's path. A file the scene may not open is EFOpenError.
std::unique_ptr<TStream> OpenResolvedFile(TD3DScene& scene, std::string& name) {
  // Names inside scenes and models were made on Windows: the path helper
  // finds the file whatever its separators and letter case.
  std::string path = scene.ResolveFileName(name);
  if (auto found = FindPath(path)) path = *found;
  // The permission check runs on the final path found, before any stream is made.
  scene.RequireMayOpen(path);
  auto stream = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
  // The name is set only after the stream has opened, so if opening throws, the caller keeps its
  // old name.
  name = path;
  return stream;
}

// Players, models inside archives, and models whose surfaces find their own
// textures: opened where the viewer and the tool open them, not from a stream
// of the scene's.
bool OpensItsOwnFiles(const std::string& name) {
  const std::string kind = ModelKindForFile(name);
  return kind == "md3" || kind == "mdl" || IsCompositeModelName(name);
}

}  // namespace

TModel* TD3DScene::GetModel(std::string& name) {
  if (name.empty()) return nullptr;
  // The order of look-ups is: cache, then an entry of the archive being loaded, then models that
  // open their own files, then a stream opened here.
  if (TModel* cached = TakeCached(Caches->Models, FindInCache(Caches->Models, name), name)) return cached;
  std::unique_ptr<TStream> stream = WadEntryStream(name);
  std::unique_ptr<TModel> model;
  if (!stream && OpensItsOwnFiles(name)) {
    // Entry references are kept as given. Here FilesOpened is counted even though OpenModel does
    // the opening itself.
    std::string path = IsEntryReference(name) ? name : ResolveFileName(name);
    if (auto found = FindPath(path)) path = *found;
    name = path;
    ++FilesOpened;
    model = OpenModel(name);
  } else {
    if (!stream) stream = OpenResolvedFile(*this, name);
    ++FilesOpened;
    // The stream is rewound so the model reader starts at byte 0, whichever way the stream was
    // filled.
    stream->SetPosition(0);
    model = CreateModelForFile(name, stream.get());
    // The stream is cached under the same resolved name, so a later GetDataStream for that name
    // finds it.
    Caches->Streams.Add(name, std::move(stream));
  }
  TModel* m = model.get();
  // The model is cached before its error is checked. A later call with the same name returns it
  // from the cache without throwing.
  Caches->Models.Add(name, std::move(model));
  // The user sees the model's message; why it failed goes beside it.
  if (m->ErrorCode != 0) throw Exception(ModelErrorText(m->ErrorCode), m->ErrorReason);
  return m;
}

TStream* TD3DScene::GetDataStream(std::string& name) {
  if (name.empty()) return nullptr;
  // A cached stream comes back at the position its last reader left it; only a newly opened stream
  // is rewound.
  if (TStream* cached = TakeCached(Caches->Streams, FindInCache(Caches->Streams, name), name)) return cached;
  std::unique_ptr<TStream> stream = WadEntryStream(name);
  if (!stream) stream = OpenResolvedFile(*this, name);
  ++FilesOpened;
  stream->SetPosition(0);
  TStream* s = stream.get();
  Caches->Streams.Add(name, std::move(stream));
  return s;
}

// ---------------------------------------------------------------------------
// Textures

TDirect3DTexture2* TD3DScene::CacheTexture(const std::string& key, const TBitmap& bitmap) {
  // Every texture counts as 4 bytes a pixel, whatever its format: a 256×128 picture counts 131072.
  // The check is made for each texture on its own, and the message is logged once per Clear.
  const int64_t bytes = int64_t{4} * bitmap.GetWidth() * bitmap.GetHeight();
  if (Caches->TextureBytes + bytes > TextureMemoryLimit()) {
    if (!Caches->TextureMemoryLogged)
      LogMessage("texture memory used up (KESTRANE_MAX_TEXTURE_MIB): drawn without " + key + " and later textures");
    Caches->TextureMemoryLogged = true;
    // Recording the key in capitals makes GetTexture answer null for this name at once, without
    // loading it again.
    Caches->MissingTextures.emplace(UpperCase(key), key);
    return nullptr;
  }
  Caches->TextureBytes += bytes;
  const int i = Caches->Textures.Add(key, std::make_unique<TDirect3DTexture2>(DXDraw, bitmap));
  return Caches->Textures.Object(i);
}

TDirect3DTexture2* TD3DScene::GetModelSkinTexture(const TModel& model) {
  // The skin goes straight into the cache, not through CacheTexture. It is therefore neither
  // counted in TextureBytes nor refused at the limit.
  if (model.SkinIndices.empty() || model.SkinWidth <= 0 || model.SkinHeight <= 0) return nullptr;
  const std::string key = model.FileName + "|skin";
  int i = Caches->Textures.IndexOf(key);
  if (i >= 0) return Caches->Textures.Object(i);
  const TPaletteBytes palette = BuiltInPalette(gpQuake1);
  TBitmap bmp(model.SkinWidth, model.SkinHeight, pf24bit);
  for (int y = 0; y < model.SkinHeight; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    // SkinIndices must hold SkinWidth × SkinHeight bytes, one palette index a pixel, row after
    // row.
    const uint8_t* src = model.SkinIndices.data() + static_cast<size_t>(y) * model.SkinWidth;
    for (int x = 0; x < model.SkinWidth; ++x) {
      // Each index selects three palette bytes; index 5 reads bytes 15 to 17. They are written
      // into the row in reverse order, so byte 0 of the pixel takes the palette's third byte.
      const uint8_t* c = palette.data() + 3 * src[x];
      row[3 * x] = c[2];
      row[3 * x + 1] = c[1];
      row[3 * x + 2] = c[0];
    }
  }
  MakePowerOfTwo(bmp, true);
  return Caches->Textures.Object(Caches->Textures.Add(key, std::make_unique<TDirect3DTexture2>(DXDraw, bmp)));
}

namespace {

// A picture made ready to be a texture: tiled into a square with copies of
// itself, in a pixel format a texture takes; when it may not be
// see-through, no pixel is pure black.
void ShapeTexturePicture(TBitmap& bmp, bool transparent) {
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  if (w != h && w > 0 && h > 0) {
    const int side = std::max(w, h);
    TBitmap square(side, side, pf24bit);
    const TRect src = Rect(0, 0, std::max(1, w - 1), std::max(1, h - 1));
    if (w > h) {
      // The loop runs to w/h inclusive, so a remainder is covered when h does not divide w. A
      // 100×30 picture gives k = 0..3: strips at 0, 30, 60 and 90, the last running past the
      // 100-pixel square.
      for (int k = 0; k <= w / h; ++k) square.StretchDraw(Rect(0, h * k, w, h * k + h), bmp, src);
    } else {
      for (int k = 0; k <= h / w; ++k) square.StretchDraw(Rect(w * k, 0, w * k + w, h), bmp, src);
    }
    bmp = square;
  }
  switch (bmp.GetPixelFormat()) {
    case pf1bit:
    // A picture that may be see-through keeps an indexed 8-bit form; any other goes to 24-bit.
    case pf4bit: bmp.SetPixelFormat(transparent ? pf8bit : pf24bit); break;
    case pf8bit:
    case pf24bit:
    case pf32bit: break;
    default: bmp.SetPixelFormat(pf24bit); break;
  }
  if (!transparent) {
    if (bmp.GetPixelFormat() == pf8bit) bmp.SetPixelFormat(pf24bit);
    const int bytes = bmp.GetWidth() * (bmp.GetPixelFormat() == pf32bit ? 4 : 3);
    for (int y = 0; y < bmp.GetHeight(); ++y) {
      uint8_t* row = bmp.ScanLine(y);
      for (int x = 0; x < bytes; ++x)
        if (row[x] < 8) row[x] = 8;
    }
  }
}

}  // namespace

TDirect3DTexture2* TD3DScene::GetTexture(std::string& name, bool transparent) {
  if (name.empty()) return nullptr;
  const std::string ext = UpperCase(ExtractFileExt(name));
  // Scene files and archives are never textures, so these extensions answer null before any
  // look-up.
  if (ext == ".D3D" || ext == ".BSP" || ext == ".PAK" || ext == ".WAD") return nullptr;
  int i = Caches->Textures.IndexOf(name);
  const std::string missing_key = UpperCase(name);
  if (i < 0) {
    // The missing-name set is consulted only when the exact name is not cached. The name comes
    // back as it was first looked up.
    if (auto m = Caches->MissingTextures.find(missing_key); m != Caches->MissingTextures.end()) {
      name = m->second;
      return nullptr;
    }
    // A game-archive texture is loaded into the cache under its reference.
    std::string container, entry;
    if (SplitEntryReference(name, container, entry)) LoadWadTexture(container, entry, "");
    // The fallback look-up may find a same-named file in another folder; the cached name is then
    // given back through `name`.
    i = FindInCache(Caches->Textures, name);
  }
  // An entry may exist with no texture object; such an entry is loaded again from the picture.
  if (i >= 0 && Caches->Textures.Object(i)) {
    name = Caches->Textures.Name(i);
    return Caches->Textures.Object(i);
  }
  TPicture image;
  if (!LoadTexturePicture(image, name)) {
    Caches->MissingTextures.emplace(missing_key, name);
    return nullptr;
  }
  TBitmap& bmp = image.Bitmap();
  ShapeTexturePicture(bmp, transparent);
  return CacheTexture(name, bmp);
}

// The first names and the second names are compacted separately, keeping their order. For ["",
// "b", "a", ""], slot 0 becomes the pair a and b, so a second name can move away from the first it
// stood beside.
void TD3DScene::ResolveTextureNames(TTextureNames& names, bool transparent, TTexturePairs& pairs) {
  std::vector<std::string> firsts, seconds;
  for (int k = 0; k < kTextureNameCount / 2; ++k) {
    if (!names[2 * k].empty()) firsts.push_back(names[2 * k]);
    if (!names[2 * k + 1].empty()) seconds.push_back(names[2 * k + 1]);
  }
  for (int k = 0; k < kTextureNameCount / 2; ++k) {
    names[2 * k] = k < static_cast<int>(firsts.size()) ? firsts[k] : std::string();
    names[2 * k + 1] = k < static_cast<int>(seconds.size()) ? seconds[k] : std::string();
  }
  pairs.fill(nullptr);
  // Pairs are resolved until the first empty first name. Second textures are always loaded as
  // see-through.
  for (int j = 0; j <= 190 && !names[2 * j].empty(); ++j) {
    pairs[2 * j] = GetTexture(names[2 * j], transparent);
    if (!names[2 * j + 1].empty()) {
      pairs[2 * j + 1] = GetTexture(names[2 * j + 1], true);
    } else if (transparent) {
      // With no second name, a see-through first texture keys out colour 0 and fills both slots.
      if (pairs[2 * j]) pairs[2 * j]->SetTransparentColor(0);
      pairs[2 * j + 1] = pairs[2 * j];
    }
  }
}

void TD3DScene::PreloadTextures(TStringList& names, bool transparent) {
  auto cached = [&](const std::string& n) { return Caches->Textures.IndexOf(n) >= 0; };
  // Pass 0 offers uncached entry references to LoadWadTextures. Pass 1 regroups only those still
  // missing and offers them to LoadPakTextures. Plain names go through GetTexture in both passes,
  // the second time answered from the cache or the missing set.
  for (int pass = 0; pass < 2; ++pass) {
    std::map<std::string, TStringList> by_container;
    for (int i = 0; i < names.Count(); ++i) {
      std::string container, entry;
      if (SplitEntryReference(names[i], container, entry)) {
        if (!cached(names[i])) by_container[container].Add(entry);
      } else {
        std::string n = names[i];
        GetTexture(n, transparent);
        names[i] = n;
      }
    }
    for (auto& [container, entries] : by_container) {
      if (pass == 0)
        LoadWadTextures(container, entries, "");
      else
        LoadPakTextures(container, entries, "", -1, -1);
    }
  }
}

// Bitmap resources of libraries do not exist here: no library loads.
std::unique_ptr<TBitmap> TD3DScene::LoadLibraryBitmap(const std::string&, const std::string&) { return nullptr; }

std::unique_ptr<TBitmap> TD3DScene::LoadLibraryBitmapRef(const std::string& reference) {
  std::string container, entry;
  if (!SplitEntryReference(reference, container, entry)) return nullptr;
  // A reference that does not split into library and entry gives null.
  return LoadLibraryBitmap(container, entry);
}

TDirect3DTexture2* TD3DScene::GetLibraryTexture(const std::string& library, const std::string& resource) {
  // The key's "->" prefix keeps library resources apart from file paths in the one texture cache.
  const std::string key = "->" + library + "::" + resource;
  int i = Caches->Textures.IndexOf(key);
  if (i >= 0) return Caches->Textures.Object(i);
  std::unique_ptr<TBitmap> bmp = LoadLibraryBitmap(library, resource);
  if (!bmp) return nullptr;
  if (bmp->GetPixelFormat() == pf1bit) bmp->SetPixelFormat(pf4bit);
  MakePowerOfTwo(*bmp, true);
  // Unlike model skins, this texture goes through the memory bound and can be refused.
  auto* t = CacheTexture(key, *bmp);
  if (!t) return nullptr;
  t->SetTransparentColor(0);
  t->SetTransparent(true);
  return t;
}

std::unique_ptr<TBitmap> TD3DScene::GetTextureBitmap(const std::string& name) {
  const int i = FindInCache(Caches->Textures, Trim(name));
  if (i < 0 || !Caches->Textures.Object(i)) return nullptr;
  const TDirect3DTexture2* t = Caches->Textures.Object(i);
  auto bmp = std::make_unique<TBitmap>(t->SurfaceWidth(), t->SurfaceHeight(), pf24bit);
  for (int y = 0; y < t->SurfaceHeight(); ++y) {
    uint8_t* row = bmp->ScanLine(y);
    for (int x = 0; x < t->SurfaceWidth(); ++x) {
      // The low byte of each pixel value goes to byte 0 of the row: 0x00112233 gives 33, 22, 11.
      const uint32_t p = t->Pixel(x, y);
      row[x * 3] = static_cast<uint8_t>(p);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
    }
  }
  return bmp;
}

// Renames a texture in the scene's data and builds the scene again: the
// name is changed in the texture table of the scene written to memory, and
// that stream is read back.
void TD3DScene::ReplaceTexture(const std::string& old_name, const std::string& new_name) {
  const std::string resolved = ResolveFileName(old_name);
  // Four matches are tried in turn over all entries: exact, resolved, case-insensitive, and then
  // the same file name case-insensitively. The first kind that matches wins.
  auto find = [&](auto count, auto name_at) {
    for (int k = 0; k < count; ++k)
      if (name_at(k) == old_name) return k;
    for (int k = 0; k < count; ++k)
      if (name_at(k) == resolved) return k;
    for (int k = 0; k < count; ++k)
      if (SameText(name_at(k), old_name)) return k;
    const std::string file = ExtractFileName(old_name);
    for (int k = 0; k < count; ++k)
      if (SameText(ExtractFileName(name_at(k)), file)) return k;
    return -1;
  };
  // If no cached texture matches, the scene is not saved or rebuilt.
  if (find(Caches->Textures.Count(), [&](int k) { return Caches->Textures.Name(k); }) < 0) return;
  TMemoryStream saved;
  SaveToStream(saved);
  BinaryReader r(saved.Memory(), static_cast<size_t>(saved.GetSize()));
  // The name table follows the first 12 bytes of the saved stream as a 32-bit length followed by
  // text; a negative length counts as 0.
  r.Skip(8 + 4);
  const size_t table_at = r.Position();
  const int32_t length = r.I32();
  r.Require(static_cast<uint64_t>(std::max(length, 0)), 1);
  std::vector<std::string> lines;
  {
    std::string text(reinterpret_cast<const char*>(r.Current()), static_cast<size_t>(std::max(length, 0)));
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(pos, end - pos));
      // A final CRLF yields no empty last line. Rewriting adds CRLF after every line, so "a\r\nb"
      // comes back as "a\r\nb\r\n", and the new length is written.
      pos = end + 2;
    }
  }
  const int line = find(static_cast<int>(lines.size()), [&](int k) { return lines[k]; });
  if (line >= 0) lines[line] = new_name;
  std::string text;
  for (auto& l : lines) text += l + "\r\n";
  BinaryWriter w;
  w.Bytes(saved.Memory(), table_at);
  w.I32(static_cast<int32_t>(text.size()));
  w.Text(text);
  const size_t after = table_at + 4 + static_cast<size_t>(std::max(length, 0));
  // Everything after the old table is copied unchanged, whatever the table's new length.
  w.Bytes(saved.Memory() + after, static_cast<size_t>(saved.GetSize()) - after);
  TMemoryStream rewritten(w.Data());
  // The Modified flag is kept across the reload, so the reload itself leaves it as it was.
  const bool modified = Modified;
  ClearAll();
  LoadFromStream(rewritten, kSceneStreamVersion);
  Modified = modified;
}

void TD3DScene::ReplaceTextureAt(int index, const std::string& new_name) {
  // An index outside the cache is ignored.
  if (index >= 0 && index < Caches->Textures.Count()) ReplaceTexture(Caches->Textures.Name(index), new_name);
}

}  // namespace kestrane
