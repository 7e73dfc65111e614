// Texture names, the texture cache and picture loading of TD3DScene.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "archives/entry_reference.h"
#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/bitmap.h"
#include "core/core_messages.h"
#include "core/exception.h"
#include "core/graphic.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "images/palettes.h"
#include "models/model.h"
#include "scene/game_textures.h"
#include "scene/scene.h"
#include "scene/scene_messages.h"
#include "core/tr.h"

namespace kestrane {

namespace {

std::string TrimAtNul(const std::string& name) {
  std::string t = name.substr(0, name.find('\0'));
  return Trim(t);
}

bool IsFile(const std::string& name) { return !name.empty() && FileExists(name); }

// Read once: every name looked for asks for it.
const std::string& ProgramFolder() {
  static const std::string folder = [] {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return ExtractFilePath(std::string(buf));
  }();
  return folder;
}

std::string Folder(const std::string& path) { return ExtractFilePath(path); }

void WhiteOrBlack(TPicture& image, COLORREF c) {
  auto bmp = std::make_unique<TBitmap>(2, 2, pf24bit);
  bmp->Fill(c);
  image.SetGraphic(std::move(bmp));
}

}  // namespace

bool IsWholeNumber(const std::string& text) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  return *end == '\0' && std::isfinite(v) && v == std::trunc(v);
}

bool PictureForExtension(const std::string& name, std::unique_ptr<TGraphic>& picture) {
  picture.reset();
  std::string ext = UpperCase(ExtractFileExt(name));
  if (ext.size() < 2) return false;  // none, or a bare "."
  ext = ext.substr(1);
  // PNG joins the older formats: skins shipped beside today's models often are.
  static const char* const kKnown[] = {"BMP", "GIF", "JPG", "JPEG", "WZ1", "WZ2", "BMZ", "PPM",
                                       "DIB", "WMF", "EMF", "ICO", "PCX", "M8",  "TGA", "PNG"};
  if (ext == "WAD") return true;
  if (std::find_if(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return ext == k; }) == std::end(kKnown))
    return false;
  // DIB pictures are Windows bitmaps.
  picture = TPicture::CreateGraphic(ext == "DIB" ? "BMP" : ext);
  return picture != nullptr;
}

void MakePowerOfTwo(TBitmap& bitmap, bool stretch) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w == h) {
    for (int s = 2; s <= 1024; s *= 2)
      if (w == s) return;
  }
  const int m = std::max(w, h);
  int side = 1024;
  for (int s = 2; s <= 512; s *= 2)
    if (s >= m) {
      side = s;
      break;
    }
  TBitmap copy(bitmap);
  bitmap.SetSize(side, side);
  if (stretch && w > 0 && h > 0)
    bitmap.StretchDraw(Rect(0, 0, side, side), copy, Rect(0, 0, std::max(1, w - 1), std::max(1, h - 1)));
}

void FitPowerOfTwoSides(TBitmap& bitmap) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0) return;
  auto up = [](int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
  };
  int pw = up(w), ph = up(h);
  while (std::max(pw, ph) > 1024) {
    pw = std::max(1, pw / 2);
    ph = std::max(1, ph / 2);
  }
  if (pw == w && ph == h) return;
  TBitmap copy(bitmap);
  bitmap.SetSize(pw, ph);
  bitmap.StretchDraw(Rect(0, 0, pw, ph), copy, Rect(0, 0, std::max(1, w - 1), std::max(1, h - 1)));
}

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

TDirect3DTexture2* TD3DScene::CacheTexture(const std::string& key, const TBitmap& bitmap) {
  const int64_t bytes = int64_t{4} * bitmap.GetWidth() * bitmap.GetHeight();
  if (Caches->TextureBytes + bytes > TextureMemoryLimit()) {
    if (!Caches->TextureMemoryLogged)
      LogMessage("texture memory used up (KESTRANE_MAX_TEXTURE_MIB): drawn without " + key + " and later textures");
    Caches->TextureMemoryLogged = true;
    Caches->MissingTextures.emplace(UpperCase(key), key);
    return nullptr;
  }
  Caches->TextureBytes += bytes;
  const int i = Caches->Textures.Add(key, std::make_unique<TDirect3DTexture2>(DXDraw, bitmap));
  return Caches->Textures.Object(i);
}

void SmoothBitmap(TBitmap& bitmap) {
  if (bitmap.GetPixelFormat() != pf24bit) bitmap.SetPixelFormat(pf24bit);
  const TBitmap copy(bitmap);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  for (int y = 0; y + 1 < h; ++y) {
    const uint8_t* r0 = copy.ScanLine(y);
    const uint8_t* r1 = copy.ScanLine(y + 1);
    uint8_t* out = bitmap.ScanLine(y);
    for (int x = 0; x + 1 < w; ++x) {
      const uint8_t* p = r0 + x * 3;
      if (p[0] == 0 || p[1] == 0 || p[2] == 0) continue;
      for (int c = 0; c < 3; ++c)
        out[x * 3 + c] = static_cast<uint8_t>((r0[x * 3 + c] + r0[x * 3 + 3 + c] + r1[x * 3 + c] + r1[x * 3 + 3 + c]) >> 2);
    }
  }
}

// ---------------------------------------------------------------------------
// Names

namespace {

// The path made absolute against the working folder and with "." and ".."
// taken out by its text alone, so "a/../../x" is seen to climb out of "a".
std::filesystem::path Normalised(const std::string& path) {
  std::error_code error;
  const std::filesystem::path given(NormalizePath(path));
  const std::filesystem::path p = std::filesystem::absolute(given, error);
  return (error ? given : p).lexically_normal();
}

bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

bool TD3DScene::InsideSceneFolders(const std::string& path) const {
  const std::filesystem::path p = Normalised(path);
  for (const TD3DScene* s = this; s; s = s->Parent)
    if (!s->FileName.empty() && IsBelow(p, Normalised(Folder(s->FileName)))) return true;
  for (const std::string& folder : Caches->SearchPaths)
    if (IsBelow(p, Normalised(folder))) return true;
  return false;
}

bool TD3DScene::MayOpen(const std::string& path) {
  if (!NamesConfined || !IsFile(path) || InsideSceneFolders(path)) return true;
  LogMessage(Format(Tr(msg::kNotOpenedOutside), path.c_str()));
  return false;
}

void TD3DScene::RequireMayOpen(const std::string& path) {
  if (NamesConfined && IsFile(path) && !InsideSceneFolders(path))
    throw EFOpenError(Format(msg::kFOpenError, path.c_str(), Tr(msg::kOutsideSceneFolders)));
}

std::string TD3DScene::ResolveFileName(const std::string& name) {
  if (name.empty()) return name;
  // A name read from a scene file only finds files in the scene's folders.
  auto usable = [this](const std::string& path) { return !NamesConfined || InsideSceneFolders(path); };
  // An existing file comes back as the path it has here, whatever separators
  // and letter case the name was written with.
  if (IsFile(name) && usable(name)) {
    auto p = FindPath(name);
    return p ? *p : name;
  }
  const std::string t = TrimAtNul(name);
  const std::string f = ExtractFileName(t);
  std::vector<std::string> candidates;
  if (!t.empty()) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) candidates.push_back(JoinPath(cwd, t));
  }
  if (!FileName.empty()) {
    candidates.push_back(JoinPath(Folder(FileName), f));
    candidates.push_back(JoinPath(Folder(FileName), t));
  }
  candidates.push_back(f);
  candidates.push_back(JoinPath(ProgramFolder(), ExtractFileName(name)));
  for (auto& folder : Caches->SearchPaths) {
    candidates.push_back(JoinPath(folder, f));
    candidates.push_back(JoinPath(folder, t));
  }
  for (auto& [n, s] : NestedScenes) {
    candidates.push_back(JoinPath(Folder(s->Info.FileName), f));
    candidates.push_back(JoinPath(Folder(s->Info.FileName), t));
  }
  candidates.push_back(JoinPath("..", t));
  candidates.push_back(JoinPath("..", f));
  for (auto& c : candidates)
    if (!ExtractFileName(c).empty() && IsFile(c) && usable(c)) {
      auto p = FindPath(c);
      return p ? *p : c;
    }
  // A name with a drive ("C:\games\x.pcx") is searched again without it.
  size_t colon = name.find(':');
  if (colon != std::string::npos && colon + 1 < name.size()) {
    std::string rest = ResolveFileName(name.substr(colon + 1));
    if (IsFile(rest)) return rest;
  }
  return name;
}

std::string TD3DScene::ResourceNameOf(const std::string& name) {
  std::string f = ExtractFileName(name);
  f = f.substr(0, f.find('.'));
  std::string out;
  for (char c : f)
    if (c != ' ' && c != '-' && c != '.') out += c;
  return out;
}

// ---------------------------------------------------------------------------
// Pictures

bool TD3DScene::LoadTexturePicture(TPicture& image, std::string& name) {
  if (RenderMode == TRenderMode::Wireframe || RenderMode == TRenderMode::Points) {
    WhiteOrBlack(image, clWhite);
    return true;
  }
  if (SameText(name, msg::kBlackTextureName)) {
    WhiteOrBlack(image, clBlack);
    return true;
  }
  if (TrimAtNul(name).empty()) return false;
  bool ok = false;
  auto read_picture = [&](TStream& stream) {
    std::unique_ptr<TGraphic> picture;
    if (!PictureForExtension(name, picture)) {
      if (!picture && UpperCase(ExtractFileExt(name)) != ".WAD")
        throw EInvalidGraphic(Format(Tr(msg::kUnknownPictureType), name.c_str()));
    }
    if (picture) {
      picture->LoadFromStream(stream);  // an error frees the picture on the way out
      auto bmp = std::make_unique<TBitmap>();
      picture->AssignTo(*bmp);
      image.SetGraphic(std::move(bmp));
    } else {
      WhiteOrBlack(image, clBlack);
    }
  };
  // A picture inside a PK3 or PAK (a model's skin found in its archive).
  std::string ref_container, ref_entry;
  if (SplitEntryReference(name, ref_container, ref_entry) && IsFile(ResolvePath(ref_container))) {
    try {
      image.SetGraphic(LoadEntryReferencePicture(name));
      ok = true;
    } catch (const Exception& e) {
      LogMessage(name + ": " + e.what());
      WhiteOrBlack(image, clWhite);
      return false;
    }
  } else if (auto entry = WadEntryStream(name)) {
    // A scene read from the program's archive finds its pictures there.
    read_picture(*entry);
    ok = true;
  } else {
    name = ResolveFileName(name);
  }
  if (!ok && !IsFile(name) && name.size() >= 2 && name[1] == ':') {
    // Files on another drive: C and D swap, only for names with a drive.
    std::string other = name;
    if (AsciiUpper(other[0]) == 'C') other[0] = other[0] == 'c' ? 'd' : 'D';
    else if (AsciiUpper(other[0]) == 'D') other[0] = other[0] == 'd' ? 'c' : 'C';
    if (other != name) {
      std::string r = ResolveFileName(other);
      if (IsFile(r)) name = r;
      else name = other;
    }
  }
  if (!ok && IsFile(name) && MayOpen(name)) {
    std::string path = name;
    if (auto p = FindPath(name)) path = *p;
    TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
    read_picture(stream);
    ok = true;
  }
  if (!ok) {
    WhiteOrBlack(image, clWhite);
    return false;
  }
  TBitmap& bmp = image.Bitmap();
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  if (std::min(w, h) < 8) {
    WhiteOrBlack(image, clWhite);
    return true;
  }
  auto shrink = [&](int aw, int ah, int cw, int ch) {
    TBitmap copy(bmp);
    bmp.StretchDraw(Rect(0, 0, aw, ah), copy);
    bmp.SetSize(cw, ch);
  };
  switch (RenderMode) {
    case TRenderMode::Half:
      shrink((w + 1) / 2, (h + 1) / 2, w / 2, h / 2);
      MakePowerOfTwo(bmp, true);
      break;
    case TRenderMode::Quarter:
      shrink((w + 2) / 4, (h + 2) / 4, w / 4, h / 4);
      MakePowerOfTwo(bmp, true);
      break;
    case TRenderMode::Smoothed: {
      TBitmap scratch(2 * w, 2 * h, pf24bit);
      MakePowerOfTwo(scratch, false);
      const int s = scratch.GetWidth();
      scratch.StretchDraw(Rect(0, 0, s, s), bmp);
      bmp.SetSize(2 * w, 2 * h);
      bmp.Draw(0, 0, scratch);
      SmoothBitmap(bmp);
      break;
    }
    case TRenderMode::Tiny: shrink(2, 2, 2, 2); break;
    default: MakePowerOfTwo(bmp, true); break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The cache

TDirect3DTexture2* TD3DScene::GetModelSkinTexture(const TModel& model) {
  if (model.SkinIndices.empty() || model.SkinWidth <= 0 || model.SkinHeight <= 0) return nullptr;
  const std::string key = model.FileName + "|skin";
  int i = Caches->Textures.IndexOf(key);
  if (i >= 0) return Caches->Textures.Object(i);
  const TPaletteBytes palette = BuiltInPalette(gpQuake1);
  TBitmap bmp(model.SkinWidth, model.SkinHeight, pf24bit);
  for (int y = 0; y < model.SkinHeight; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    const uint8_t* src = model.SkinIndices.data() + static_cast<size_t>(y) * model.SkinWidth;
    for (int x = 0; x < model.SkinWidth; ++x) {
      const uint8_t* c = palette.data() + 3 * src[x];
      row[3 * x] = c[2];
      row[3 * x + 1] = c[1];
      row[3 * x + 2] = c[0];
    }
  }
  MakePowerOfTwo(bmp, true);
  return Caches->Textures.Object(Caches->Textures.Add(key, std::make_unique<TDirect3DTexture2>(DXDraw, bmp)));
}

TDirect3DTexture2* TD3DScene::GetTexture(std::string& name, bool transparent) {
  if (name.empty()) return nullptr;
  const std::string ext = UpperCase(ExtractFileExt(name));
  if (ext == ".D3D" || ext == ".BSP" || ext == ".PAK" || ext == ".WAD") return nullptr;
  int i = Caches->Textures.IndexOf(name);
  const std::string missing_key = UpperCase(name);
  if (i < 0) {
    if (auto m = Caches->MissingTextures.find(missing_key); m != Caches->MissingTextures.end()) {
      name = m->second;
      return nullptr;
    }
    std::string container, entry;
    if (SplitEntryReference(name, container, entry)) {
      LoadWadTexture(container, entry, "");
      i = Caches->Textures.IndexOf(name);
    } else {
      const std::string key = WadBacked ? ResolveWadEntryName(name)
                              : ResourceBacked ? ResourceNameOf(name)
                                               : ResolveFileName(name);
      i = Caches->Textures.IndexOf(key);
    }
  }
  if (i < 0) {
    const std::string file = ExtractFileName(name);
    for (int k = 0; k < Caches->Textures.Count() && i < 0; ++k)
      if (SameText(ExtractFileName(Caches->Textures.Name(k)), file)) i = k;
  }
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
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  if (w != h && w > 0 && h > 0) {
    // Tiled into a square with copies of the picture.
    const int side = std::max(w, h);
    TBitmap square(side, side, pf24bit);
    const TRect src = Rect(0, 0, std::max(1, w - 1), std::max(1, h - 1));
    if (w > h) {
      for (int k = 0; k <= w / h; ++k) square.StretchDraw(Rect(0, h * k, w, h * k + h), bmp, src);
    } else {
      for (int k = 0; k <= h / w; ++k) square.StretchDraw(Rect(w * k, 0, w * k + w, h), bmp, src);
    }
    bmp = square;
  }
  switch (bmp.GetPixelFormat()) {
    case pf1bit:
    case pf4bit: bmp.SetPixelFormat(transparent ? pf8bit : pf24bit); break;
    case pf8bit:
    case pf24bit:
    case pf32bit: break;
    default: bmp.SetPixelFormat(pf24bit); break;
  }
  if (!transparent) {
    // Nothing may become see-through: no pixel is pure black.
    if (bmp.GetPixelFormat() == pf8bit) bmp.SetPixelFormat(pf24bit);
    const int bytes = bmp.GetWidth() * (bmp.GetPixelFormat() == pf32bit ? 4 : 3);
    for (int y = 0; y < bmp.GetHeight(); ++y) {
      uint8_t* row = bmp.ScanLine(y);
      for (int x = 0; x < bytes; ++x)
        if (row[x] < 8) row[x] = 8;
    }
  }
  return CacheTexture(name, bmp);
}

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
  for (int j = 0; j <= 190 && !names[2 * j].empty(); ++j) {
    pairs[2 * j] = GetTexture(names[2 * j], transparent);
    if (!names[2 * j + 1].empty()) {
      pairs[2 * j + 1] = GetTexture(names[2 * j + 1], true);
    } else if (transparent) {
      if (pairs[2 * j]) pairs[2 * j]->SetTransparentColor(0);
      pairs[2 * j + 1] = pairs[2 * j];
    }
  }
}

void TD3DScene::PreloadTextures(TStringList& names, bool transparent) {
  auto cached = [&](const std::string& n) { return Caches->Textures.IndexOf(n) >= 0; };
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
      if (pass == 0) LoadWadTextures(container, entries, "");
      else LoadPakTextures(container, entries, "", -1, -1);
    }
  }
}

// Bitmap resources of libraries do not exist here: no library loads.
std::unique_ptr<TBitmap> TD3DScene::LoadLibraryBitmap(const std::string&, const std::string&) { return nullptr; }

std::unique_ptr<TBitmap> TD3DScene::LoadLibraryBitmapRef(const std::string& reference) {
  std::string container, entry;
  if (!SplitEntryReference(reference, container, entry)) return nullptr;
  return LoadLibraryBitmap(container, entry);
}

TDirect3DTexture2* TD3DScene::GetLibraryTexture(const std::string& library, const std::string& resource) {
  const std::string key = "->" + library + "::" + resource;
  int i = Caches->Textures.IndexOf(key);
  if (i >= 0) return Caches->Textures.Object(i);
  std::unique_ptr<TBitmap> bmp = LoadLibraryBitmap(library, resource);
  if (!bmp) return nullptr;
  if (bmp->GetPixelFormat() == pf1bit) bmp->SetPixelFormat(pf4bit);
  MakePowerOfTwo(*bmp, true);
  auto* t = CacheTexture(key, *bmp);
  if (!t) return nullptr;
  t->SetTransparentColor(0);
  t->SetTransparent(true);
  return t;
}

std::unique_ptr<TBitmap> TD3DScene::GetTextureBitmap(const std::string& name) {
  int i = Caches->Textures.IndexOf(name);
  if (i < 0) i = Caches->Textures.IndexOf(ResolveFileName(Trim(name)));
  if (i < 0) {
    const std::string file = ExtractFileName(name);
    for (int k = 0; k < Caches->Textures.Count() && i < 0; ++k)
      if (SameText(ExtractFileName(Caches->Textures.Name(k)), file)) i = k;
  }
  if (i < 0 || !Caches->Textures.Object(i)) return nullptr;
  const TDirect3DTexture2* t = Caches->Textures.Object(i);
  auto bmp = std::make_unique<TBitmap>(t->SurfaceWidth(), t->SurfaceHeight(), pf24bit);
  for (int y = 0; y < t->SurfaceHeight(); ++y) {
    uint8_t* row = bmp->ScanLine(y);
    for (int x = 0; x < t->SurfaceWidth(); ++x) {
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
  if (find(Caches->Textures.Count(), [&](int k) { return Caches->Textures.Name(k); }) < 0) return;
  TMemoryStream saved;
  SaveToStream(saved);
  BinaryReader r(saved.Memory(), static_cast<size_t>(saved.GetSize()));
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
  w.Bytes(saved.Memory() + after, static_cast<size_t>(saved.GetSize()) - after);
  TMemoryStream rewritten(w.Data());
  const bool modified = Modified;
  ClearAll();
  LoadFromStream(rewritten, kSceneStreamVersion);
  Modified = modified;
}

void TD3DScene::ReplaceTextureAt(int index, const std::string& new_name) {
  if (index >= 0 && index < Caches->Textures.Count()) ReplaceTexture(Caches->Textures.Name(index), new_name);
}

}  // namespace kestrane
