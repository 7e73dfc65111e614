#include "scene/map_things.h"

#include <cmath>
#include <unordered_map>

#include "archives/game_wad.h"
#include "scene/doom_map_import.h"
#include "scene/game_textures.h"

namespace kestrane {

namespace {

// The texture memory a map's sprites may take: far above what a game's maps
// need (a few MiB), low enough that a WAD built to ask for more cannot.
constexpr int64_t kSpriteTextureBytes = int64_t{128} << 20;
// Finding a thing's sector walks every line: a map's things times its lines
// are bounded (freedoom2's MAP12, all 693 things by 10,884 lines, is 7.5 M),
// so a WAD of a hundred thousand things and as many lines places some
// rather than hang.
constexpr uint64_t kPlacementSteps = uint64_t{1} << 26;

}  // namespace

std::unique_ptr<TMapThings> TMapThings::Build(TDXDraw* owner, TGameWad& wad, const TDoomMap& map, TWadKind wad_kind,
                                              int32_t scale, float brightness) {
  auto things = std::make_unique<TMapThings>();
  things->scale_ = scale > 0 ? scale : 1;
  const TSpriteDirectory sprites(wad);
  if (sprites.Count() == 0) return things;
  const TWorkingPalette palette = WadWorkingPalette(wad, wad_kind, BuiltInPaletteProvider());
  std::unordered_map<int, int> image_of_lump;  // -1: the decoder refused it
  int64_t bytes = 0;
  const uint64_t steps_per_thing = map.lines.size() + 1;
  uint64_t steps = 0;
  auto image = [&](int lump) {
    auto it = image_of_lump.find(lump);
    if (it != image_of_lump.end()) return it->second;
    int index = -1;
    TSpritePatch patch;
    const int64_t size = int64_t{wad.Lump(lump).size};
    if (bytes < kSpriteTextureBytes && DecodeSprite(wad.ReadLump(lump), palette, patch)) {
      TImage im;
      im.width = patch.picture.GetWidth();
      im.height = patch.picture.GetHeight();
      im.left = patch.left;
      im.top = patch.top;
      im.texture = std::make_unique<TDirect3DTexture2>(owner, patch.picture);
      im.texture->SetTransparentColor(0);
      im.texture->SetTransparent(true);
      bytes += int64_t{im.width} * im.height * 4 + size;
      index = static_cast<int>(things->images_.size());
      things->images_.push_back(std::move(im));
    }
    image_of_lump.emplace(lump, index);
    return index;
  };

  for (const TMapThing& t : map.things) {
    if (!ShownInHardestSinglePlayer(t, wad_kind)) continue;
    const TThingKind* kind = FindThingKind(wad_kind, t.type);
    TSpriteFrame frame;
    if (!kind || !sprites.Find(kind->sprite, kind->frame, frame)) continue;
    if ((steps += steps_per_thing) > kPlacementSteps) break;
    const int sector = SectorAt(map, t.x, t.y);
    if (sector < 0) continue;
    TPlaced p;
    bool whole = true;
    for (size_t r = 0; r < 8 && whole; ++r) {
      p.image[r] = image(frame.lump[r]);
      p.flip[r] = frame.flip[r];
      whole = p.image[r] >= 0;
    }
    if (!whole) continue;
    const TMapSector& s = map.sectors[static_cast<size_t>(sector)];
    p.type = t.type;
    p.x = t.x;
    p.y = t.y;
    p.angle = t.angle;
    p.z = kind->hanging ? s.ceiling - things->images_[static_cast<size_t>(p.image[0])].top : s.floor;
    const uint32_t g = static_cast<uint32_t>(SectorGrey(s.light, brightness));
    p.color = 0xFF000000u | g | (g << 8) | (g << 16);
    things->placed_.push_back(p);
  }
  things->batches_.resize(things->images_.size());
  return things;
}

void TMapThings::Corners(const TPlaced& t, double vx, double vy, double rx, double ry, D3DLVERTEX out[4]) const {
  const int rotation = SpriteRotation(vx, vy, t.x, t.y, t.angle);
  const TImage& im = images_[static_cast<size_t>(t.image[static_cast<size_t>(rotation)])];
  const bool flip = t.flip[static_cast<size_t>(rotation)];
  const double left = flip ? im.width - im.left : im.left;
  const double x0 = t.x - rx * left, y0 = t.y - ry * left;
  const double x1 = x0 + rx * im.width, y1 = y0 + ry * im.width;
  const double top = t.z + im.top, bottom = top - im.height;
  const float u0 = flip ? 1.0f : 0.0f, u1 = 1.0f - u0;
  auto corner = [&](double x, double y, double h, float u, float v) {
    const D3DVECTOR p = MapToScene(x, y, h, scale_);
    return D3DLVERTEX{p.x, p.y, p.z, 0, t.color, 0, u, v};
  };
  out[0] = corner(x0, y0, top, u0, 0);
  out[1] = corner(x1, y1, top, u1, 0);
  out[2] = corner(x0, y0, bottom, u0, 1);
  out[3] = corner(x1, y1, bottom, u1, 1);
}

void TMapThings::Draw(IDirect3DDevice7& dev, const D3DVECTOR& eye, const D3DVECTOR& rotation) const {
  if (placed_.empty()) return;
  // The view's turn about the vertical: forward is (sin, cos) and right
  // (cos, -sin) in map axes (scene z is the map's y).
  const double yaw = rotation.y;
  const double fx = std::sin(yaw), fy = std::cos(yaw), rx = std::cos(yaw), ry = -std::sin(yaw);
  const double vx = static_cast<double>(eye.x) * scale_, vy = static_cast<double>(eye.z) * scale_;
  for (auto& b : batches_) b.clear();
  D3DLVERTEX c[4];
  for (const TPlaced& t : placed_) {
    const TImage& front = images_[static_cast<size_t>(t.image[0])];
    // Behind the eye by more than the sprite's size: cannot be in view.
    if ((t.x - vx) * fx + (t.y - vy) * fy < -(front.width + front.height)) continue;
    Corners(t, vx, vy, rx, ry, c);
    const int rotation_seen = SpriteRotation(vx, vy, t.x, t.y, t.angle);
    auto& batch = batches_[static_cast<size_t>(t.image[static_cast<size_t>(rotation_seen)])];
    batch.insert(batch.end(), {c[0], c[1], c[2], c[1], c[3], c[2]});
  }
  dev.SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  for (size_t i = 0; i < batches_.size(); ++i) {
    if (batches_[i].empty()) continue;
    dev.SetTexture(0, images_[i].texture.get());
    dev.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, batches_[i].data(), static_cast<uint32_t>(batches_[i].size()),
                      0);
  }
}

}  // namespace kestrane
