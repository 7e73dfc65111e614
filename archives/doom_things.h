#pragma once
// What a map's things look like and which sky hangs over it: the thing types
// of the Doom games with their sprites, the rule for which things a single
// player on the hardest skill meets, the sky texture of a map by its name, and
// the sprite lumps of a WAD by sprite, frame and rotation. Plain records: the
// scene turns them into textures and quads (scene/map_things.h).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archives/doom_map.h"
#include "archives/doom_picture.h"
#include "archives/game_textures.h"
#include "core/bitmap.h"

namespace kestrane {

class TGameWad;

// One thing type: its sprite (four letters), the frame shown and whether it
// hangs from the ceiling instead of standing on the floor.
struct TThingKind {
  int32_t type = 0;
  const char* sprite = "";
  char frame = 'A';
  bool hanging = false;
};

// The kind of a thing type in a WAD of that kind; nullptr
// for types with no picture (player and deathmatch starts, teleport
// destinations, the spawner's helpers), unknown types and other games.
const TThingKind* FindThingKind(TWadKind wad_kind, int32_t type);

// Whether a single player on the hardest skill meets the thing: the hard
// skill bit set and, in the Doom layout, not marked multiplayer only; in the
// Hexen layout (HasHexenLumps), marked for single play.
bool ShownInHardestSinglePlayer(const TMapThing& thing, TWadKind wad_kind);

// The sky texture of a map: SKY1 to SKY4 by the episode of ExMy (Heretic's
// fourth and fifth episodes reuse SKY1 and SKY3), by the number of MAPxx
// (1-11 SKY1, 12-20 SKY2, 21 on SKY3), SKY1 otherwise.
std::string MapSkyTexture(std::string_view map_name, TWadKind wad_kind);

// Which of the eight rotations (0 = the front, counting anticlockwise as the
// lumps do, 1 to 8 less one) a viewer at (vx, vy) sees of a thing at (tx, ty)
// facing angle degrees.
int SpriteRotation(double vx, double vy, double tx, double ty, double angle);

// The lumps of one frame of a sprite, per rotation; flip: the lump is drawn
// mirrored (a name such as TROOA2A8 serves rotation 8 too).
struct TSpriteFrame {
  std::array<int, 8> lump{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<bool, 8> flip{};
};

// The sprite lumps of a WAD: every lump between S_START or SS_START and the
// next S_END or SS_END (several ranges allowed; a later lump of a name wins).
class TSpriteDirectory {
 public:
  explicit TSpriteDirectory(const TGameWad& wad);
  // The frame of the sprite, false when no lump names it. A rotation the
  // sprite lacks is drawn with another it has (rotation 0 serves all).
  bool Find(std::string_view sprite, char frame, TSpriteFrame& out) const;
  size_t Count() const { return lumps_.size(); }

 private:
  std::unordered_map<std::string, int> lumps_;  // normal lump name -> index
  std::unordered_map<std::string, std::vector<std::string>> by_sprite_;
};

// A decoded sprite patch: its picture (black where the patch has no pixels)
// and the point of it that stands on the thing's place: left pixels from its
// left edge, top pixels down from its top.
struct TSpritePatch {
  TBitmap picture;
  int left = 0, top = 0;
};
// False (patch unchanged) when the picture decoder refuses the lump.
bool DecodeSprite(const std::vector<uint8_t>& lump, const TWorkingPalette& palette, TSpritePatch& out);

// The working palette of a WAD's pictures: its first PLAYPAL (or PAL) of 768
// bytes or more, else the built-in one of its game.
TWorkingPalette WadWorkingPalette(TGameWad& wad, TWadKind wad_kind, const TPaletteProvider& palettes);

}  // namespace kestrane
