/*
 * Builds one TModel out of a Quake 3 player's three MD3 parts. LoadFromStream opens lower, upper
 * and head from Source into Parts in that order, textures each, reads animation.cfg, and fills
 * PartFrames with a legs frame and a torso frame per assembled frame; surfaces are gathered with
 * their vertex ranges moved past the parts before them. LoadFrame writes the legs' vertices, then
 * the torso's hung on the legs' tag_torso, then the head's hung on the composed tags, in the same
 * order as the surfaces. BuildFrames drops Parts after the base class builds, after which
 * LoadFrame does nothing.
 */
#include "models/model_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/strutil.h"
#include "models/model_md3.h"

namespace kestrane {

namespace {

// Lines of animation.cfg kept; the name table below stops the list sooner.
constexpr size_t kMaxAnimations = 64;
constexpr size_t kMaxSkinLines = 256;
// Bound on a movement's first frame, count and loop numbers.
constexpr int32_t kMaxAnimationNumber = 100000;

// The game's order of animation.cfg lines.
constexpr const char* kAnimationNames[] = {
    "BOTH_DEATH1",   "BOTH_DEAD1",    "BOTH_DEATH2",     "BOTH_DEAD2",   "BOTH_DEATH3",    "BOTH_DEAD3",
    "TORSO_GESTURE", "TORSO_ATTACK",  "TORSO_ATTACK2",   "TORSO_DROP",   "TORSO_RAISE",    "TORSO_STAND",
    "TORSO_STAND2",  "LEGS_WALKCR",   "LEGS_WALK",       "LEGS_RUN",     "LEGS_BACK",      "LEGS_SWIM",
    "LEGS_JUMP",     "LEGS_LAND",     "LEGS_JUMPB",      "LEGS_LANDB",   "LEGS_IDLE",      "LEGS_IDLECR",
    "LEGS_TURN",     "TORSO_GETFLAG", "TORSO_GUARDBASE", "TORSO_PATROL", "TORSO_FOLLOWME", "TORSO_AFFIRMATIVE",
    "TORSO_NEGATIVE"};

// The tag with unit axes: the game normalises a tag's axes before it hangs
// a part on it, and some exporters stored them scaled (OpenArena's
// sorceress has a tag_head 4.6 units long per axis).
TModelTagFrame Normalized(TModelTagFrame t) {
  // A zero-length axis is left as it is, as dividing by its length would give NaN.
  for (D3DVECTOR& a : t.Axis) {
    const float len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (len > 0) a = {a.x / len, a.y / len, a.z / len};
  }
  return t;
}

// Splits at CR or LF; a CRLF pair leaves an empty line between, which every caller passes over.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole word must parse; v == v rejects NaN. Infinities pass here and are stopped by the range
// checks of ParseAnimationConfig.
bool Number(std::string_view w, double& v) {
  std::string s(w);
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && v == v;
}

// The name without the extension ExtractFileExt reports.
std::string Stem(const std::string& name) {
  const std::string ext = ExtractFileExt(name);
  return name.substr(0, name.size() - ext.size());
}

// The picture for a texture name: as given, then with each picture extension.
std::string LocatePicture(TFileSource& source, const std::string& folder, const std::string& name) {
  // An empty name would otherwise try bare extensions.
  if (name.empty()) return "";
  const std::string stem = Stem(name);
  for (const std::string& n : {name, stem + ".tga", stem + ".jpg", stem + ".png"}) {
    std::string found = source.Locate(n);
    // A path not found from the root is tried in the player's folder by its file name alone.
    if (found.empty() && !folder.empty()) found = source.Locate(folder + ExtractFileName(n));
    // With no folder, the bare file name is tried from the root, so "models/players/x/skin.tga"
    // also tries "skin.tga".
    if (found.empty() && folder.empty()) found = source.Locate(ExtractFileName(n));
    if (!found.empty()) return found;
  }
  return "";
}

std::string ReadText(TStream& s) {
  // At most 1 MiB is read; the string is cut to what the stream delivered.
  std::string text(static_cast<size_t>(std::min<int64_t>(s.GetSize(), 1 << 20)), '\0');
  text.resize(static_cast<size_t>(ReadUpTo(s, text.data(), static_cast<int64_t>(text.size()))));
  return text;
}

}  // namespace

// Names come from each line's position, so a skipped or broken line would shift every later name;
// a bad number ends the list instead.
std::vector<TPlayerAnimation> ParseAnimationConfig(std::string_view text) {
  std::vector<TPlayerAnimation> out;
  for (std::string_view line : Lines(text)) {
    // Text after // is dropped before the words are split.
    const size_t comment = line.find("//");
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    std::vector<std::string_view> w = Words(line);
    if (w.size() < 4) continue;
    double v[4];
    bool numbers = true;
    for (int i = 0; i < 4; ++i) numbers = numbers && Number(w[i], v[i]);
    if (!numbers) continue;  // a keyword line: sex, headoffset, footsteps...
    // The list stops once every name in kAnimationNames is used.
    if (out.size() >= kMaxAnimations || out.size() >= std::size(kAnimationNames)) break;
    bool sane = true;
    for (int i = 0; i < 3; ++i) sane = sane && v[i] >= -kMaxAnimationNumber && v[i] <= kMaxAnimationNumber;
    // Fps is checked on its own, 0 to 1000; first frame and count must not be negative.
    if (!sane || v[0] < 0 || v[1] < 0 || !(v[3] >= 0 && v[3] <= 1000)) break;
    TPlayerAnimation a;
    a.Name = kAnimationNames[out.size()];
    // The casts truncate: "12.9" gives frame 12.
    a.First = static_cast<int32_t>(v[0]);
    a.Count = static_cast<int32_t>(v[1]);
    a.Loop = static_cast<int32_t>(v[2]);
    a.Fps = static_cast<float>(v[3]);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseSkinFile(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view line : Lines(text)) {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    std::string surface = Trim(line.substr(0, comma)), path = Trim(line.substr(comma + 1));
    // tag_ lines are matched without regard to case.
    if (surface.empty() || SameText(surface.substr(0, std::min<size_t>(4, surface.size())), "tag_")) continue;
    if (out.size() >= kMaxSkinLines) break;
    out.emplace_back(std::move(surface), std::move(path));
  }
  return out;
}

bool IsPlayerPartName(std::string_view name) {
  const std::string f = ExtractFileName(name);
  return SameText(f, "head.md3") || SameText(f, "upper.md3") || SameText(f, "lower.md3");
}

void FindModelTextures(TModel& model, TFileSource& source, const std::string& folder, const std::string& base,
                       const std::vector<std::string>& skin_names) {
  // A model whose read failed is left as it is.
  if (model.ErrorCode != kModelErrorNone) return;
  // Only the first skin name found is used; its surface spans vertices 0 to VertexCount.
  if (model.Surfaces.empty()) {
    for (const std::string& n : skin_names) {
      std::string found = LocatePicture(source, folder, n);
      if (found.empty()) continue;
      model.Surfaces.push_back({ExtractFileName(model.FileName), 0, model.VertexCount, n, found});
      break;
    }
    return;
  }
  std::vector<std::pair<std::string, std::string>> skin;
  // The default skin, else the team skins a player may ship instead.
  for (const char* tail : {"_default.skin", ".skin", "_blue.skin", "_red.skin"}) {
    const std::string name = folder + base + tail;
    if (auto s = source.Open(name)) {
      skin = ParseSkinFile(ReadText(*s));
      break;
    }
  }
  // Each surface's texture is cleared first, so one not found by the skin or its shader ends
  // empty.
  for (TModelSurface& surface : model.Surfaces) {
    surface.Texture.clear();
    for (const auto& [name, path] : skin)
      if (SameText(name, surface.Name)) {
        surface.Texture = LocatePicture(source, folder, path);
        break;
      }
    if (surface.Texture.empty()) surface.Texture = LocatePicture(source, folder, surface.Shader);
  }
}

TModelPlayer::TModelPlayer(const std::string& name, TFileSource& source, const std::string& folder)
    : TModel(name, TDeferLoad{}), Source(source), Folder(folder) {
  // Create needs a stream; this one is never read, since LoadFromStream ignores its argument.
  TMemoryStream none;  // the parts come from the source, not from one stream
  Create(&none);
}

TModelPlayer::~TModelPlayer() = default;

// Clears everything LoadFromStream fills, so a failed player holds no half-built parts.
bool TModelPlayer::Refuse(std::string reason) {
  ErrorReason = std::move(reason);
  Parts.clear();
  Surfaces.clear();
  Animations.clear();
  PartFrames.clear();
  return false;
}

bool TModelPlayer::LoadFromStream(TStream&) {
  Parts.clear();
  Surfaces.clear();
  // The order fixes Parts[0] as legs, [1] as torso, [2] as head, which the casts, the surface
  // offsets and LoadFrame rely on.
  for (const char* part : {"lower", "upper", "head"}) {
    const std::string file = Folder + part + ".md3";
    std::unique_ptr<TStream> s = Source.Open(file);
    if (!s) return Refuse(Format("the player has no %s.md3", part));
    auto m = std::make_unique<TModelMD3>(file, s.get());
    // The part's own reason is kept, prefixed with the part.
    if (m->ErrorCode != kModelErrorNone) return Refuse(Format("%s.md3: %s", part, m->ErrorReason.c_str()));
    FindModelTextures(*m, Source, Folder, part);
    Parts.push_back(std::move(m));
  }
  auto cfg = Source.Open(Folder + "animation.cfg");
  if (!cfg) return Refuse("the player has no animation.cfg");
  Animations = ParseAnimationConfig(ReadText(*cfg));
  if (Animations.empty()) return Refuse("animation.cfg names no movement");
  // The casts hold because each part was made as a TModelMD3 above.
  auto& legs = dynamic_cast<TModelMD3&>(*Parts[0]);
  auto& torso = dynamic_cast<TModelMD3&>(*Parts[1]);
  // TagAt returns nullptr only for a missing name, so checking frame 0 covers every frame
  // LoadFrame later asks for.
  if (!legs.TagAt("tag_torso", 0)) return Refuse("lower.md3 has no tag_torso");
  if (!torso.TagAt("tag_head", 0)) return Refuse("upper.md3 has no tag_head");

  // The legs' file holds BOTH_* and LEGS_* frames only: LEGS_* numbers count
  // the torso's own frames too, which the game takes off again.
  auto find = [&](const char* n) -> const TPlayerAnimation* {
    for (const auto& a : Animations)
      if (a.Name == n) return &a;
    return nullptr;
  };
  int32_t skip = 0;
  // With TORSO_GESTURE at 90 and LEGS_WALKCR at 153, skip is 63: LEGS_WALK listed at 160 reads
  // legs frame 97.
  if (auto* wc = find("LEGS_WALKCR"), *g = find("TORSO_GESTURE"); wc && g) skip = wc->First - g->First;
  const TPlayerAnimation* idle = find("LEGS_IDLE");
  const TPlayerAnimation* stand = find("TORSO_STAND");
  // A missing LEGS_IDLE or TORSO_STAND falls back to frame 0.
  const int32_t legs_idle = idle ? idle->First - skip : 0, torso_stand = stand ? stand->First : 0;
  // Each part frame is held inside that part's own frames.
  auto clamp = [](int32_t f, const TModel& m) { return std::clamp<int32_t>(f, 0, m.FrameCount - 1); };
  PartFrames.clear();
  std::vector<std::string> names;
  int64_t vertices = 0;
  for (const auto& p : Parts) vertices += p->VertexCount;
  // The idle pose first: frame 0 (thumbnails, a model just opened) shows
  // the player standing; the other movements follow in the file's order.
  std::vector<const TPlayerAnimation*> order;
  if (idle) order.push_back(idle);
  for (const auto& a : Animations)
    if (&a != idle) order.push_back(&a);
  for (const TPlayerAnimation* ap : order) {
    const TPlayerAnimation& a = *ap;
    // A movement with a count of 0 or less still gets one frame.
    const int32_t n = std::max<int32_t>(a.Count, 1);
    // Caps the assembled vertex total at 2^24 and the frame count at 65535, both counted in 64
    // bits.
    if ((static_cast<int64_t>(PartFrames.size()) + n) * vertices > kMD3MaxTotalVertices ||
        PartFrames.size() + n > 65535)
      return Refuse(Format("animation.cfg asks for too many frames (%s)", a.Name.c_str()));
    const bool both = a.Name.rfind("BOTH_", 0) == 0, legs_move = a.Name.rfind("LEGS_", 0) == 0;
    for (int32_t i = 0; i < n; ++i) {
      // BOTH_* plays the same frame on both parts; LEGS_* shifts the legs by skip and keeps the
      // torso standing; any other name plays on the torso with the legs idle.
      const int32_t l = both ? a.First + i : legs_move ? a.First - skip + i : legs_idle;
      const int32_t t = both ? a.First + i : legs_move ? torso_stand : a.First + i;
      PartFrames.emplace_back(clamp(l, legs), clamp(t, torso));
      names.push_back(a.Name);
    }
  }
  // Surfaces: each part's, moved along by the vertices before it.
  int32_t offset = 0;
  // With legs of 300 vertices and a torso of 600, torso surfaces move by 300 and head surfaces by
  // 900.
  for (const auto& p : Parts) {
    for (TModelSurface s : p->Surfaces) {
      s.FirstVertex += offset;
      Surfaces.push_back(std::move(s));
    }
    offset += p->VertexCount;
  }
  FrameCount = static_cast<int32_t>(PartFrames.size());
  VertexCount = offset;
  SetMovementsFromNames(names);
  return true;
}

void TModelPlayer::BuildFrames() {
  TModel::BuildFrames();
  Parts.clear();  // the assembled frames hold everything
}

void TModelPlayer::LoadFrame(int32_t frame) {
  // Parts has three entries only after a successful LoadFromStream and before BuildFrames clears
  // it.
  if (frame < 0 || frame >= FrameCount || Parts.size() != 3) return;
  auto& legs = dynamic_cast<TModelMD3&>(*Parts[0]);
  auto& torso = dynamic_cast<TModelMD3&>(*Parts[1]);
  const TModel& head = *Parts[2];
  const auto [l, t] = PartFrames[static_cast<size_t>(frame)];
  // The parts' texture coordinates are laid end to end once, in the order of the surfaces.
  if (frame == 0) {
    size_t at = 0;
    for (const auto& p : Parts) {
      std::copy(p->TexCoords.begin(), p->TexCoords.end(), TexCoords.begin() + static_cast<std::ptrdiff_t>(at));
      at += p->TexCoords.size();
    }
  }
  D3DVECTOR* out = Frames[static_cast<size_t>(frame)].data();
  // std::copy returns the end of what it wrote, so `out` moves on to the torso's place.
  out = std::copy(legs.Frames[l].begin(), legs.Frames[l].end(), out);
  const TModelTagFrame on_legs = Normalized(*legs.TagAt("tag_torso", l));
  for (const D3DVECTOR& p : torso.Frames[t]) *out++ = ApplyTag(on_legs, p);
  // The head tag is given in the torso's space; composing it with the legs' tag puts it in the
  // legs' space.
  const TModelTagFrame on_torso = ComposeTags(on_legs, Normalized(*torso.TagAt("tag_head", t)));
  // The head is not animated: its frame 0 is used in every assembled frame.
  for (const D3DVECTOR& p : head.Frames[0]) *out++ = ApplyTag(on_torso, p);
}

}  // namespace kestrane
