/*
 * Turns the pictures of game archives into bitmaps, either whole named sets handed to a texture
 * sink or one picture returned to the caller. Doom-family WADs go through a TWadPictureSource,
 * which reads the directory, palette, marker ranges, PNAMES and TEXTURE1 to TEXTURE3 once and then
 * decodes flats, patch-composed textures and sprites on demand. Quake-family PAK and BSP
 * containers take a game palette from candidate entries, else from the provider, and read mip, WAL
 * or M8 textures found among candidate names, with a placeholder for Half-Life maps.
 * LoadEntryReferencePicture splits a reference and dispatches on the container's kind.
 */
#include "archives/game_textures.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archives/archive_messages.h"
#include "archives/doom_things.h"
#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "archives/pak_dir.h"
#include "archives/pk3.h"
#include "archives/wad.h"
#include "core/binary_reader.h"
#include "core/graphic.h"
#include "core/graphic_messages.h"
#include "core/paths.h"
#include "core/strutil.h"

namespace kestrane {

namespace {

// Cap on definitions kept across all TEXTURE lumps of one WAD; ReadDefinitions stops adding once
// it is reached.
constexpr int kMaxDefinitions = 65535;
// A composed texture larger than this on a side is left out: no game has
// them, and a hostile definition must not ask for a gigabyte.
constexpr int kMaxComposedSide = 4096;

// One composed texture as its TEXTURE lump states it; records points into a buffer held in
// TWadPictureSource::lumps_, so a definition is usable only while its source lives (moving the
// inner vectors as lumps_ grows keeps their buffers in place).
struct TTextureDef {
  std::string name;
  int width = 0, height = 0, patch_count = 0;
  const uint8_t* records = nullptr;  // patch_count records of 10 bytes
};

// One WAD opened for pictures: directory, palette, lump ranges, patch names and
// texture definitions, read once per call.
class TWadPictureSource {
 public:
  // Members are initialised in declaration order, so wad_ is open before WadWorkingPalette reads
  // from it; swapping the two fields would break this.
  TWadPictureSource(const std::string& path, TWadKind kind, const TPaletteProvider& palettes)
      : wad_(path), palette_(WadWorkingPalette(wad_, kind, palettes)) {
    flats_ = Range({"F_START"}, {"F_END"});
    patches_ = Range({"P_START", "PP_START"}, {"P_END", "PP_END"});
    sprites_ = Range({"S_START", "SS_START"}, {"S_END", "SS_END"});
    for (int i : patches_) patch_by_name_.emplace(LumpName(wad_.Lump(i).name), i);  // the first of a name stays

    int pn = wad_.FindFirst("PNAMES");
    if (pn >= 0) {
      std::vector<uint8_t> b = wad_.ReadLump(pn);
      BinaryReader r(b.data(), b.size());
      if (r.Has(4)) {
        int64_t count = r.I32();
        // The count is bounded by the names the bytes can hold, 8 bytes each: a lump claiming 1000
        // names with 80 bytes left yields 10, and a negative count yields none.
        count = std::clamp<int64_t>(count, 0, static_cast<int64_t>(r.Remaining() / 8));
        pnames_.reserve(static_cast<size_t>(count));
        for (int64_t k = 0; k < count; ++k) pnames_.push_back(LumpName(r.Name(8)));
      }
    }
    // Every TEXTURE1, TEXTURE2 or TEXTURE3 lump adds its definitions in directory order, so
    // repeated lumps of one name all count and Definitions may hold a name more than once.
    for (int i = 0; i < wad_.Count(); ++i) {
      const std::string& n = wad_.Lump(i).name;
      if (n == "TEXTURE1" || n == "TEXTURE2" || n == "TEXTURE3") ReadDefinitions(i);
    }
  }

  const TWorkingPalette& Palette() const { return palette_; }
  const std::vector<int>& Flats() const { return flats_; }
  const std::vector<int>& Patches() const { return patches_; }
  const std::vector<int>& Sprites() const { return sprites_; }
  const std::vector<TTextureDef>& Definitions() const { return defs_; }
  std::string NameOf(int lump) const { return LumpName(wad_.Lump(lump).name); }
  std::vector<uint8_t> Read(int lump) { return wad_.ReadLump(lump); }

  void Flat(int lump, TBitmap& out) {
    std::vector<uint8_t> b = Read(lump);
    DecodeFlat(b.data(), b.size(), palette_, out);
  }
  bool Picture(int lump, TBitmap& out, bool centre) {
    std::vector<uint8_t> b = Read(lump);
    return DecodePicture(b.data(), b.size(), palette_, out, centre);
  }

  // Draws the definition's patches in order onto a black bitmap of its size.
  // A patch number outside PNAMES (or no PNAMES), a name with no patch lump
  // and a patch the decoder refuses are left out.
  bool Compose(const TTextureDef& d, TBitmap& out) {
    if (d.width <= 0 || d.height <= 0 || d.width > kMaxComposedSide || d.height > kMaxComposedSide) return false;
    MakeBlank(out, d.width, d.height, palette_);
    // The reader spans exactly the records ReadDefinitions found room for, so reading patch_count
    // records never leaves the lump.
    BinaryReader r(d.records, static_cast<size_t>(d.patch_count) * 10);
    for (int k = 0; k < d.patch_count; ++k) {
      // Each 10-byte record gives signed x and y of the patch in the texture and its number in
      // PNAMES, and then 4 bytes this code skips.
      const int x = r.I16();
      const int y = r.I16();
      const int number = r.I16();
      r.Skip(4);
      if (number < 0 || number >= static_cast<int>(pnames_.size())) continue;
      const TBitmap* patch = DecodedPatch(pnames_[static_cast<size_t>(number)]);
      if (patch) DrawIndexedTransparent(out, *patch, x, y);
    }
    // True once the size is accepted, even when no patch could be drawn and the result is the
    // blank bitmap.
    return true;
  }

 private:
  // The lumps after the first start marker up to the next end marker (or the
  // directory's end), lumps of size 0 left out.
  std::vector<int> Range(std::initializer_list<const char*> starts, std::initializer_list<const char*> ends) {
    std::vector<int> out;
    int s = -1;
    // The outer loop stops at the first lump matching any start name, so a second range of the
    // same markers later in the directory is not collected.
    for (int i = 0; i < wad_.Count() && s < 0; ++i)
      for (const char* m : starts)
        if (wad_.Lump(i).name == m) s = i;
    if (s < 0) return out;
    for (int i = s + 1; i < wad_.Count(); ++i) {
      const TGameLump& l = wad_.Lump(i);
      bool end = false;
      for (const char* m : ends) end |= l.name == m;
      if (end) break;
      // Zero-size lumps inside the range are dropped, so callers never get an empty lump.
      if (l.size > 0) out.push_back(i);
    }
    return out;
  }

  void ReadDefinitions(int lump) {
    // The bytes stay for the source's lifetime because each definition's records pointer refers
    // into them.
    lumps_.push_back(wad_.ReadLump(lump));
    const std::vector<uint8_t>& b = lumps_.back();
    BinaryReader r(b.data(), b.size());
    if (!r.Has(4)) return;
    int64_t count = r.I32();
    // Offsets take 4 bytes each, so a claimed count of 50 with 40 bytes left reads 10 offsets.
    count = std::clamp<int64_t>(count, 0, static_cast<int64_t>(r.Remaining() / 4));
    for (int64_t k = 0; k < count && static_cast<int>(defs_.size()) < kMaxDefinitions; ++k) {
      uint32_t at = r.U32();
      // An offset past the end, or with fewer than the 22 bytes that hold name, width, height and
      // patch count, skips that definition only.
      if (at > b.size() || b.size() - at < 22) continue;
      BinaryReader d(b.data() + at, b.size() - at);
      TTextureDef def;
      def.name = LumpName(d.Name(8));
      d.Seek(12);
      def.width = d.I16();
      def.height = d.I16();
      d.Seek(20);
      // A negative count becomes 0 and an oversized one is cut to the whole 10-byte records left:
      // 25 bytes after the count allow 2.
      def.patch_count = std::clamp<int>(d.I16(), 0, static_cast<int>(d.Remaining() / 10));
      def.records = d.Current();
      defs_.push_back(std::move(def));
    }
  }

  // Maps a PNAMES name to its patch lump and decodes it once; a failed decode is stored as an
  // empty optional, so later calls return nullptr without retrying.
  const TBitmap* DecodedPatch(const std::string& name) {
    auto it = patch_by_name_.find(name);
    if (it == patch_by_name_.end()) return nullptr;
    auto cached = decoded_.find(it->second);
    if (cached != decoded_.end()) return cached->second ? &*cached->second : nullptr;
    std::optional<TBitmap> bmp(std::in_place);
    if (!Picture(it->second, *bmp, false)) bmp.reset();
    auto& slot = decoded_[it->second] = std::move(bmp);
    return slot ? &*slot : nullptr;
  }

  TGameWad wad_;
  TWorkingPalette palette_;
  std::vector<int> flats_, patches_, sprites_;
  std::unordered_map<std::string, int> patch_by_name_;
  std::vector<std::string> pnames_;
  std::vector<std::vector<uint8_t>> lumps_;  // the texture lumps the definitions point into
  std::vector<TTextureDef> defs_;
  std::unordered_map<int, std::optional<TBitmap>> decoded_;  // patches, decoded once per call
};

}  // namespace

// Every kind not listed, Doom included, takes the Doom palette.
TFallbackPalette FallbackPaletteOf(TWadKind kind) {
  switch (kind) {
    case TWadKind::Heretic: return fpHeretic;
    case TWadKind::Hexen: return fpHexen;
    case TWadKind::Strife: return fpStrife;
    default: return fpDoom;
  }
}

// An empty suffix keys the texture by entry reference into the archive; otherwise the suffix is
// joined with exactly one dot: ("WALL1", "png") and ("WALL1", ".png") both give "WALL1.png".
std::string TextureKey(std::string_view lump, std::string_view suffix, std::string_view archive_path) {
  if (suffix.empty()) return MakeEntryReference(archive_path, lump);
  if (suffix[0] == '.') return std::string(lump) + std::string(suffix);
  return std::string(lump) + "." + std::string(suffix);
}

bool LoadWadTextureSet(const std::string& path, const std::vector<std::string>& names, std::string_view suffix,
                       const TGameTextureSink& sink, const TPaletteProvider& palettes) {
  // False only when the file is not a game WAD; names the WAD lacks are simply absent from the
  // sink and the result is still true.
  const TWadKind kind = DetectWadKind(path);
  if (!IsGameWad(kind)) return false;
  std::unordered_set<std::string> wanted;
  for (const auto& n : names) wanted.insert(NormalLumpName(n));
  TWadPictureSource src(path, kind, palettes);
  TBitmap bmp;

  // Flats first, then composed textures, then sprites; each key is checked with IsCached before
  // decoding, so a key the sink already has is not decoded again.
  for (int lump : src.Flats()) {
    std::string n = src.NameOf(lump);
    if (!wanted.count(n)) continue;
    std::string key = TextureKey(n, suffix, path);
    if (sink.IsCached(key)) continue;
    src.Flat(lump, bmp);
    sink.Add(key, bmp, false);
  }
  for (const TTextureDef& d : src.Definitions()) {
    // Definitions with no patches are never added, and one Compose rejects for its size is skipped
    // as well.
    if (d.patch_count <= 0 || !wanted.count(d.name)) continue;
    std::string key = TextureKey(d.name, suffix, path);
    if (sink.IsCached(key)) continue;
    if (src.Compose(d, bmp)) sink.Add(key, bmp, true);
  }
  for (int lump : src.Sprites()) {
    std::string n = src.NameOf(lump);
    if (!wanted.count(n)) continue;
    std::string key = TextureKey(n, suffix, path);
    if (sink.IsCached(key)) continue;
    // Sprites are decoded with centre set, unlike the patches Compose draws.
    if (src.Picture(lump, bmp, true)) sink.Add(key, bmp, false);
  }
  return true;
}

std::unique_ptr<TBitmap> LoadWadPictureFromFile(const std::string& path, std::string_view picture,
                                                const TPaletteProvider& palettes) {
  const TWadKind kind = DetectWadKind(path);
  if (!IsGameWad(kind)) return nullptr;
  TWadPictureSource src(path, kind, palettes);
  auto bmp = std::make_unique<TBitmap>();
  // Starting from a 64×64 blank means a game WAD without the picture still yields a bitmap rather
  // than nullptr.
  MakeBlank(*bmp, 64, 64, src.Palette());
  const std::string want = NormalLumpName(picture);
  // The groups are searched in turn and each match overwrites the result, so a sprite beats a
  // composed texture, which beats a patch, which beats a flat; within a group the first lump of
  // the name wins.
  for (int lump : src.Flats())
    if (src.NameOf(lump) == want) {
      src.Flat(lump, *bmp);
      break;
    }
  for (int lump : src.Patches())
    if (src.NameOf(lump) == want) {
      src.Picture(lump, *bmp, false);
      break;
    }
  for (const TTextureDef& d : src.Definitions())
    if (d.name == want) {
      if (d.patch_count > 0) {
        TBitmap composed;
        // Composing into a separate bitmap leaves the earlier result untouched when the size is
        // rejected.
        if (src.Compose(d, composed)) *bmp = composed;
      }
      break;
    }
  for (int lump : src.Sprites())
    if (src.NameOf(lump) == want) {
      src.Picture(lump, *bmp, true);
      // Only a sprite match makes black transparent.
      bmp->SetTransparentColor(clBlack);
      bmp->SetTransparent(true);
      break;
    }
  return bmp;
}

// ---- Quake family

namespace {

// The first candidate the PAK directory opens.
// A name to try: the picture's own name (kept inside the game folders) or one
// the program made of it (the resolver's answer may be any file).
struct TCandidate {
  std::string name;
  bool from_program;
};

// Returns the index of the first candidate that opens, -1 if none; callers read the extension that
// matched from this index. Program-made names go through OpenEntryOrFile, the picture's own names
// through OpenEntry.
int OpenFirst(const TPakDir& dir, TPakEntryHandle& h, const std::vector<TCandidate>& candidates) {
  for (size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].from_program ? dir.OpenEntryOrFile(h, candidates[i].name) : dir.OpenEntry(h, candidates[i].name))
      return static_cast<int>(i);
  return -1;
}

// The last 768 bytes of the first candidate long enough to hold them.
bool FindGamePalette(const TPakDir& dir, const std::vector<std::string>& candidates, TGamePaletteBytes& out) {
  for (const auto& c : candidates) {
    TPakEntryHandle h;
    if (!dir.OpenEntryOrFile(h, c)) continue;
    int64_t size = dir.EntrySize(h);
    // Taking the trailing 768 bytes reads a 768-byte palette from offset 0 as well as one that
    // follows other data; a candidate that is shorter or fails to seek or read moves on to the
    // next.
    if (size >= 768 && dir.SeekEntry(h, size - 768) && dir.ReadEntry(h, out.data(), 768)) return true;
  }
  return false;
}

// A Half-Life map's textures carry palettes of their own: a placeholder.
void HalfLifeSquare(TBitmap& bmp) {
  // A fixed 24-bit picture, grey with a white rectangle inset by one pixel, made without reading
  // the entry.
  bmp = TBitmap(16, 16, pf24bit);
  bmp.Fill(RGBColor(128, 128, 128));
  bmp.FillRect(Rect(1, 1, 15, 15), clWhite);
}

enum class TTexelForm { Mip, Wal, M8 };

// A mip texture's header locates this many levels, each half the last.
constexpr int kMipLevels = 4;

// Reads one texture at a mip level into an 8-bit bitmap in the working
// palette; an M8 picture first makes the working palette from its own. False
// when the header or the texels are not all there.
bool ReadQuakeTexture(const TPakDir& dir, TPakEntryHandle& h, TTexelForm form, int level, TWorkingPalette& pal,
                      TBitmap& out, bool picture) {
  int64_t width, height;
  int64_t offsets[kMipLevels];
  if (form == TTexelForm::M8) {
    uint8_t head[1040];
    if (!dir.ReadEntry(h, head, sizeof head)) return false;
    BinaryReader r(head, sizeof head);
    // The M8 header gives width at 36, height at 100 and four offsets at 164, and its 768 palette
    // bytes at 260 replace pal through the reference parameter.
    r.Seek(36);
    width = r.I32();
    r.Seek(100);
    height = r.I32();
    r.Seek(164);
    for (auto& o : offsets) o = r.I32();
    uint8_t own[768] = {};
    std::memcpy(own, head + 260, 768);
    pal = BuildWorkingPalette(own, TPaletteEntry{8, 8, 8, 0}, 1.6);
  } else {
    // Mip headers are 40 bytes with the size at 16, WAL headers 100 bytes with the size at 32; the
    // four offsets follow the size and are relative to the entry start, as SeekEntry uses them.
    const size_t n = form == TTexelForm::Mip ? 40 : 100;
    uint8_t head[100];
    if (!dir.ReadEntry(h, head, static_cast<int64_t>(n))) return false;
    BinaryReader r(head, n);
    r.Seek(form == TTexelForm::Mip ? 16 : 32);
    width = r.I32();
    height = r.I32();
    for (auto& o : offsets) o = r.I32();
  }
  // The shift halves both sides per level: a 64×32 texture at level 2 is read as 16×8, and a side
  // that shifts to 0 fails.
  width >>= level;
  height >>= level;
  if (width <= 0 || height <= 0 || offsets[level] < 0) return false;
  // The texels must be there before anything is sized by the header.
  // Smaller mip levels of a map's texture lie past its entry (which covers the
  // first level only), so the bound is the container file's end.
  const int64_t available = std::max<int64_t>(0, h.file->GetSize() - h.start - offsets[level]);
  // Comparing height with available / width instead of multiplying keeps width × height from
  // overflowing; with 1000 bytes available and width 64, height may be at most 15.
  if (width > available || height > available / width) return false;
  std::vector<uint8_t> texels(static_cast<size_t>(width * height));
  if (!dir.SeekEntry(h, offsets[level]) || !dir.ReadEntry(h, texels.data(), static_cast<int64_t>(texels.size())))
    return false;
  MakeBlank(out, static_cast<int>(width), static_cast<int>(height), pal);
  const uint8_t dark = static_cast<uint8_t>(pal.dark);
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* row = out.ScanLine(static_cast<int>(y));
    const uint8_t* src = texels.data() + y * width;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t v = src[x];
      // In a picture index 255 becomes 0; otherwise index 0 moves to the dark entry, so unless
      // dark is 0 itself, index 0 afterwards marks only former 255s, while a texture keeps 255 as
      // it is.
      if (picture && v == 255)
        v = 0;
      else if (v == 0)
        v = dark;
      row[x] = v;
    }
  }
  return true;
}

// Twelve names in fixed order: for no extension, .wal and .m8 in turn, the bare name, the name
// under textures\, then both through the resolver, or repeated unchanged without one. Callers
// treat indices 8 to 11 as the .m8 forms, so this order must hold.
std::vector<TCandidate> TextureCandidates(const std::string& name, const TPakTextureRequest& req) {
  std::vector<TCandidate> c;
  for (const char* ext : {"", ".wal", ".m8"}) {
    std::string n = name + ext;
    std::string t = "textures\\" + n;
    c.push_back({n, false});
    c.push_back({t, false});
    c.push_back(req.resolve ? TCandidate{req.resolve(n), true} : TCandidate{n, false});
    c.push_back(req.resolve ? TCandidate{req.resolve(t), true} : TCandidate{t, false});
  }
  return c;
}

struct TQuakeSetup {
  int version = -1, family = -1;
};

// A version or family of -1 means detect: the version from the request's name, the family from
// that version.
TQuakeSetup Setup(const TPakTextureRequest& req) {
  TQuakeSetup s;
  s.version = req.version == -1 ? DetectMapVersion(req.name) : req.version;
  s.family = req.family == -1 ? BspFamily(s.version) : req.family;
  return s;
}

std::string Resolved(const TPakTextureRequest& req, const std::string& n) { return req.resolve ? req.resolve(n) : n; }

}  // namespace

bool LoadPakTextureSet(const TPakTextureRequest& req, const std::vector<std::string>& names, std::string_view suffix,
                       const TGameTextureSink& sink, const TPaletteProvider& palettes) {
  (void)suffix;  // keys of PAK textures never take a suffix
  const TQuakeSetup s = Setup(req);
  // Only families 1 and 2 are read; anything else returns false before the container is opened.
  if (s.family != 1 && s.family != 2) return false;
  TPakDir dir(req.path);

  std::vector<std::string> pal_candidates;
  if (s.family == 2) {
    const std::string c = "pics\\colormap.pcx";
    pal_candidates = {c, "..\\" + c, "..\\..\\" + c, Resolved(req, c), Resolved(req, "textures\\" + c)};
  } else {
    const std::string c = "gfx\\palette.lmp";
    pal_candidates = {c, "..\\" + c, "..\\..\\" + c, Resolved(req, c)};
  }
  TGamePaletteBytes game{};
  // Without a palette found, the provider's is used: Quake II for family 2, Half-Life for version
  // 30, Quake otherwise.
  if (!FindGamePalette(dir, pal_candidates, game))
    game = palettes(s.family == 2 ? fpQuake2 : s.version == 30 ? fpHalfLife : fpQuake1);
  const TWorkingPalette base = BuildWorkingPalette(game, TPaletteEntry{8, 8, 8, 0}, 1.6);
  TWorkingPalette pal = base;
  // Clamped to 0..3, the levels a header locates.
  const int level = std::clamp(req.mip_level, 0, kMipLevels - 1);
  const std::string ext = UpperCase(ExtractFileExt(req.path));
  // Only a .PAK or .BSP path keys its textures by entry reference; other containers add them under
  // the bare name.
  const bool by_reference = ext == ".PAK" || ext == ".BSP";

  // Stays true only when every name not already cached is found and decoded.
  bool all = true;
  TBitmap bmp;
  for (const auto& name : names) {
    if (sink.IsCached(MakeEntryReference(req.path, name))) continue;
    TPakEntryHandle h;
    const int found = OpenFirst(dir, h, TextureCandidates(name, req));
    if (found < 0) {
      all = false;
      continue;
    }
    // Indices 8 and up are the .m8 candidates; every other match is read in the family's form,
    // whatever extension it has.
    const bool m8 = found >= 8;
    bool ok = true;
    // Half-Life (version 30) textures are not read: each one gets the placeholder.
    if (s.version == 30) {
      HalfLifeSquare(bmp);
    } else {
      TTexelForm form = m8 ? TTexelForm::M8 : s.family == 1 ? TTexelForm::Mip : TTexelForm::Wal;
      ok = ReadQuakeTexture(dir, h, form, level, pal, bmp, false);
      if (m8) pal = base;  // the next texture uses the game palette again
    }
    dir.CloseEntry(h);
    if (!ok) {
      all = false;
      continue;
    }
    sink.Add(by_reference ? MakeEntryReference(req.path, name) : name, bmp, true);
  }
  return all;
}

// Reads one picture at full size with picture set, so index 255 becomes 0. Unlike the set loader
// it seeks the palette only in the container and through the resolver, and its fallback has no
// Half-Life case.
std::unique_ptr<TBitmap> LoadPakPictureFromFile(const TPakTextureRequest& req, std::string_view picture,
                                                const TPaletteProvider& palettes) {
  const TQuakeSetup s = Setup(req);
  if (s.family != 1 && s.family != 2) return nullptr;
  TPakDir dir(req.path);
  std::vector<std::string> pal_candidates;
  if (s.family == 2) {
    const std::string c = "pics\\colormap.pcx";
    pal_candidates = {c, Resolved(req, c), Resolved(req, "textures\\" + c)};
  } else {
    const std::string c = "gfx\\palette.lmp";
    pal_candidates = {c, Resolved(req, c)};
  }
  TGamePaletteBytes game{};
  if (!FindGamePalette(dir, pal_candidates, game)) game = palettes(s.family == 2 ? fpQuake2 : fpQuake1);
  TWorkingPalette pal = BuildWorkingPalette(game, TPaletteEntry{8, 8, 8, 0}, 1.6);

  TPakEntryHandle h;
  const int found = OpenFirst(dir, h, TextureCandidates(std::string(picture), req));
  if (found < 0) return nullptr;
  auto bmp = std::make_unique<TBitmap>();
  // A Half-Life map gets the placeholder even when the entry is found.
  if (s.version == 30) {
    HalfLifeSquare(*bmp);
    return bmp;
  }
  TTexelForm form = found >= 8 ? TTexelForm::M8 : s.family == 1 ? TTexelForm::Mip : TTexelForm::Wal;
  if (!ReadQuakeTexture(dir, h, form, 0, pal, *bmp, true)) return nullptr;
  return bmp;
}

// ---- entry references

std::unique_ptr<TBitmap> LoadEntryReferencePicture(std::string_view reference, const TPaletteProvider& palettes) {
  std::string container, entry;
  if (!SplitEntryReference(reference, container, entry))
    throw Exception(Format(msg::kNotAnEntryReference, std::string(reference).c_str()));
  // The container is resolved before probing, and a ZIP is never probed for a WAD kind.
  const std::string path = ResolvePath(container);
  const bool zip = IsZipFile(path);
  const TWadKind kind = zip ? TWadKind::NotWad : DetectWadKind(path);
  // A picture stored as a file of its own kind, read by the entry's extension.
  auto by_extension = [&entry](TStream& m) {
    std::string ext = ExtractFileExt(entry);
    std::unique_ptr<TGraphic> g = TPicture::CreateGraphic(ext);
    // An unknown extension raises EInvalidGraphic naming it without its dot, or naming nothing
    // when the entry has no extension.
    if (!g) throw EInvalidGraphic(Format(msg::kUnknownExtension, ext.empty() ? "" : ext.c_str() + 1));
    g->LoadFromStream(m);
    auto out = std::make_unique<TBitmap>();
    g->AssignTo(*out);
    return out;
  };
  std::unique_ptr<TBitmap> bmp;
  if (zip) {
    // A PK3 holds pictures as files of their own kind (TGA, JPEG, PNG).
    TMemoryStream m(ReadArchiveEntry(path, entry));
    bmp = by_extension(m);
  } else if (IsGameWad(kind)) {
    // This returns a 64×64 blank when no lump matches, so a missing WAD entry never reaches the
    // not-found exception below.
    bmp = LoadWadPictureFromFile(path, entry, palettes);
  } else if (kind == TWadKind::OwnArchive) {
    auto wad = TWad::CreateFromFile(path);
    TMemoryStream m;
    wad->ExtractLump(entry, m);
    bmp = by_extension(m);
  } else {
    // Any other container is read as Quake-family, its version detected from the path and each
    // name resolving to itself.
    TPakTextureRequest req;
    req.name = req.path = path;
    req.resolve = [](const std::string& n) { return n; };
    bmp = LoadPakPictureFromFile(req, entry, palettes);
  }
  if (!bmp) throw Exception(Format(msg::kEntryReferenceNotFound, entry.c_str(), container.c_str()));
  return bmp;
}

}  // namespace kestrane
