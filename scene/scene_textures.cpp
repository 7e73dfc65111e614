// Texture names and pictures of TD3DScene: names to files (kept inside the
// scene's folders while a scene file is read) and pictures loaded and reshaped
// by render mode. The texture cache is in scene_caches.cpp.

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
#include "core/tr.h"
#include "images/palettes.h"
#include "models/model.h"
#include "scene/game_textures.h"
#include "scene/scene.h"
#include "scene/scene_messages.h"

namespace kestrane {

namespace {

std::string TrimAtNul(const std::string& name) {
  std::string t = name.substr(0, name.find('\0'));
  return Trim(t);
}

bool IsFile(const std::string& name) { return !name.empty() && FileExists(name); }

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
                                       "DIB", "WMF", "EMF", "ICO",  "PCX", "M8",  "TGA", "PNG"};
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
        out[x * 3 + c] =
            static_cast<uint8_t>((r0[x * 3 + c] + r0[x * 3 + 3 + c] + r1[x * 3 + c] + r1[x * 3 + 3 + c]) >> 2);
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

namespace {

// The picture at the detail of the render mode (see TRenderMode).
void ReshapeForRenderMode(TBitmap& bmp, TRenderMode mode) {
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  auto shrink = [&](int aw, int ah, int cw, int ch) {
    TBitmap copy(bmp);
    bmp.StretchDraw(Rect(0, 0, aw, ah), copy);
    bmp.SetSize(cw, ch);
  };
  switch (mode) {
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
}

// Files on another drive: for a name with a drive that is not a file, the
// same name on the other of C and D (found there, or as written).
std::string OtherDriveName(TD3DScene& scene, const std::string& name) {
  std::string other = name;
  if (AsciiUpper(other[0]) == 'C')
    other[0] = other[0] == 'c' ? 'd' : 'D';
  else if (AsciiUpper(other[0]) == 'D')
    other[0] = other[0] == 'd' ? 'c' : 'C';
  if (other == name) return name;
  std::string r = scene.ResolveFileName(other);
  return IsFile(r) ? r : other;
}

}  // namespace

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
  if (!ok && !IsFile(name) && name.size() >= 2 && name[1] == ':') name = OtherDriveName(*this, name);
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
  if (std::min(bmp.GetWidth(), bmp.GetHeight()) < 8) {
    WhiteOrBlack(image, clWhite);
    return true;
  }
  ReshapeForRenderMode(bmp, RenderMode);
  return true;
}

}  // namespace kestrane
