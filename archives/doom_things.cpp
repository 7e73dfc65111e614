/*
 * Maps thing types to sprite names, decides which things the hardest single-player game shows,
 * picks a map's sky texture, and finds and decodes sprite frames. TSpriteDirectory indexes the
 * lumps between sprite start and end markers by full name and by four-letter sprite. Find then
 * resolves one frame into a lump and a flip for each of eight rotations, and SpriteRotation
 * chooses which rotation to show. DecodeSprite turns the chosen lump into a picture with its
 * offsets, and WadWorkingPalette supplies the palette those pictures are decoded in.
 */
#include "archives/doom_things.h"

#include <cmath>
#include <cstring>

#include "archives/game_wad.h"
#include "core/binary_reader.h"

namespace kestrane {

namespace {

// Thing types of Doom and Doom II (Final Doom and Freedoom use the same ones)
// that have a picture. The frame is A except for the corpses, which lie in the
// last frame of their death; hanging ones are placed from the ceiling.
constexpr TThingKind kDoomThings[] = {
    // monsters
    {3004, "POSS"},
    {9, "SPOS"},
    {65, "CPOS"},
    {3001, "TROO"},
    {3002, "SARG"},
    {58, "SARG"},
    {3006, "SKUL"},
    {3005, "HEAD"},
    {69, "BOS2"},
    {3003, "BOSS"},
    {68, "BSPI"},
    {71, "PAIN"},
    {66, "SKEL"},
    {67, "FATT"},
    {64, "VILE"},
    {7, "SPID"},
    {16, "CYBR"},
    {84, "SSWV"},
    {72, "KEEN", 'A', true},
    {88, "BBRN"},
    // weapons
    {2001, "SHOT"},
    {82, "SGN2"},
    {2002, "MGUN"},
    {2003, "LAUN"},
    {2004, "PLAS"},
    {2006, "BFUG"},
    {2005, "CSAW"},
    // ammunition
    {2007, "CLIP"},
    {2048, "AMMO"},
    {2008, "SHEL"},
    {2049, "SBOX"},
    {2010, "ROCK"},
    {2046, "BROK"},
    {2047, "CELL"},
    {17, "CELP"},
    {8, "BPAK"},
    // health, armour and power-ups
    {2011, "STIM"},
    {2012, "MEDI"},
    {2014, "BON1"},
    {2015, "BON2"},
    {2018, "ARM1"},
    {2019, "ARM2"},
    {83, "MEGA"},
    {2013, "SOUL"},
    {2022, "PINV"},
    {2023, "PSTR"},
    {2024, "PINS"},
    {2025, "SUIT"},
    {2026, "PMAP"},
    {2045, "PVIS"},
    // keys
    {5, "BKEY"},
    {40, "BSKU"},
    {13, "RKEY"},
    {38, "RSKU"},
    {6, "YKEY"},
    {39, "YSKU"},
    // obstacles and decorations
    {2035, "BAR1"},
    {70, "FCAN"},
    {43, "TRE1"},
    {54, "TRE2"},
    {47, "SMIT"},
    {48, "ELEC"},
    {30, "COL1"},
    {31, "COL2"},
    {32, "COL3"},
    {33, "COL4"},
    {36, "COL5"},
    {37, "COL6"},
    {41, "CEYE"},
    {42, "FSKU"},
    {44, "TBLU"},
    {45, "TGRN"},
    {46, "TRED"},
    {55, "SMBT"},
    {56, "SMGT"},
    {57, "SMRT"},
    {34, "CAND"},
    {35, "CBRA"},
    {85, "TLMP"},
    {86, "TLP2"},
    {2028, "COLU"},
    {25, "POL1"},
    {26, "POL6"},
    {27, "POL4"},
    {28, "POL2"},
    {29, "POL3"},
    {24, "POL5"},
    {79, "POB1"},
    {80, "POB2"},
    {81, "BRS1"},
    // corpses
    {10, "PLAY", 'W'},
    {12, "PLAY", 'W'},
    {15, "PLAY", 'N'},
    {18, "POSS", 'L'},
    {19, "SPOS", 'L'},
    {20, "TROO", 'M'},
    {21, "SARG", 'N'},
    {22, "HEAD", 'L'},
    // hanging from the ceiling
    {49, "GOR1", 'A', true},
    {50, "GOR2", 'A', true},
    {51, "GOR3", 'A', true},
    {52, "GOR4", 'A', true},
    {53, "GOR5", 'A', true},
    {59, "GOR2", 'A', true},
    {60, "GOR4", 'A', true},
    {61, "GOR3", 'A', true},
    {62, "GOR5", 'A', true},
    {63, "GOR1", 'A', true},
    {73, "HDB1", 'A', true},
    {74, "HDB2", 'A', true},
    {75, "HDB3", 'A', true},
    {76, "HDB4", 'A', true},
    {77, "HDB5", 'A', true},
    {78, "HDB6", 'A', true},
};

// Bits of TMapThing::flags as ShownInHardestSinglePlayer reads them.
constexpr uint16_t kSkillHard = 4, kDoomMultiplayerOnly = 16, kHexenSinglePlayer = 0x100;

// The digits of text from at, as a number; -1 when there are none.
int NumberAt(std::string_view text, size_t at) {
  int n = -1;
  // Reads at most three digits; e.g. from 1 in E12M3 it gives 12, and from 3 in a MAP name with no
  // digit there it gives -1.
  for (size_t k = at; k < text.size() && k < at + 3 && text[k] >= '0' && text[k] <= '9'; ++k)
    n = (n < 0 ? 0 : n * 10) + (text[k] - '0');
  return n;
}

}  // namespace

// A linear search of the table where the first entry of a type wins; kinds that do not use Doom
// things always get nullptr.
const TThingKind* FindThingKind(TWadKind wad_kind, int32_t type) {
  if (!UsesDoomThings(wad_kind)) return nullptr;
  for (const TThingKind& k : kDoomThings)
    if (k.type == type) return &k;
  return nullptr;
}

// The hard-skill bit must be set for every kind; Hexen then also needs its single-player bit,
// while the other kinds need the multiplayer-only bit clear.
bool ShownInHardestSinglePlayer(const TMapThing& thing, TWadKind wad_kind) {
  if ((thing.flags & kSkillHard) == 0) return false;
  if (HasHexenLumps(wad_kind)) return (thing.flags & kHexenSinglePlayer) != 0;
  return (thing.flags & kDoomMultiplayerOnly) == 0;
}

// The E form needs M as the third character, so the episode is one digit: Heretic episodes 4 and 5
// give SKY1 and SKY3, other episodes 1 to 4 their own number, anything else SKY1. MAP names give
// SKY1 up to 11 or with no number, SKY2 from 12 to 20 and SKY3 from 21; e.g. MAP15 gives SKY2.
std::string MapSkyTexture(std::string_view map_name, TWadKind wad_kind) {
  const std::string name = NormalLumpName(map_name);
  if (name.size() >= 4 && name[0] == 'E' && name[2] == 'M') {
    const int episode = NumberAt(name, 1);
    if (wad_kind == TWadKind::Heretic && episode == 4) return "SKY1";
    if (wad_kind == TWadKind::Heretic && episode == 5) return "SKY3";
    if (episode >= 1 && episode <= 4) return "SKY" + std::to_string(episode);
    return "SKY1";
  }
  if (name.size() >= 4 && name.compare(0, 3, "MAP") == 0) {
    const int number = NumberAt(name, 3);
    if (number >= 21) return "SKY3";
    if (number >= 12) return "SKY2";
  }
  return "SKY1";
}

// Works in degrees, the 22.5 shift centring each 45-degree band on its rotation. E.g. a viewer due
// east of a thing with angle 0: towards is 180, a = (180 + 180 + 22.5) mod 360 = 22.5, rotation 0.
// The & 7 keeps the result in 0 to 7.
int SpriteRotation(double vx, double vy, double tx, double ty, double angle) {
  const double towards = std::atan2(ty - vy, tx - vx) * 180 / 3.14159265358979323846;
  // Seen from straight ahead the viewer looks along angle + 180: rotation 0.
  double a = std::fmod(towards - angle + 180 + 22.5, 360.0);
  if (a < 0) a += 360;
  return static_cast<int>(a / 45) & 7;
}

TSpriteDirectory::TSpriteDirectory(const TGameWad& wad) {
  bool inside = false;
  for (int i = 0; i < wad.Count(); ++i) {
    const std::string& raw = wad.Lump(i).name;
    if (raw == "S_START" || raw == "SS_START") {
      inside = true;
      continue;
    }
    if (raw == "S_END" || raw == "SS_END") {
      inside = false;
      continue;
    }
    if (!inside || wad.Lump(i).size <= 0) continue;
    const std::string name = LumpName(raw);
    if (name.size() != 6 && name.size() != 8) continue;
    // by_sprite_ lists each name once, in first-seen order, while lumps_ ends up holding the last
    // lump of that name.
    if (lumps_.emplace(name, i).second) {
      by_sprite_[name.substr(0, 4)].push_back(name);
    } else {
      lumps_[name] = i;  // a later lump of the name replaces the earlier
    }
  }
}

// Characters 4 and 5 of a name are the frame and rotation; an eight-character name adds a second
// pair at 6 and 7, used mirrored. A rotation-0 lump, if any, fills all eight unflipped; missing
// rotations then copy the first one present. E.g. with only rotations 1 and 5, rotations 2 to 4
// and 6 to 8 take the lump of 1.
bool TSpriteDirectory::Find(std::string_view sprite, char frame, TSpriteFrame& out) const {
  const auto names = by_sprite_.find(NormalLumpName(sprite));
  if (names == by_sprite_.end()) return false;
  TSpriteFrame f;
  int all = -1;
  auto take = [&](char rotation, int lump, bool flip) {
    if (rotation == '0') {
      all = lump;
    } else if (rotation >= '1' && rotation <= '8') {
      f.lump[static_cast<size_t>(rotation - '1')] = lump;
      f.flip[static_cast<size_t>(rotation - '1')] = flip;
    }
  };
  for (const std::string& n : names->second) {
    const int lump = lumps_.at(n);
    if (n[4] == frame) take(n[5], lump, false);
    if (n.size() == 8 && n[6] == frame) take(n[7], lump, true);
  }
  if (all >= 0) {
    f.lump.fill(all);
    f.flip.fill(false);
  }
  int any = -1;
  for (size_t r = 0; r < 8 && any < 0; ++r)
    if (f.lump[r] >= 0) any = static_cast<int>(r);
  if (any < 0) return false;
  for (size_t r = 0; r < 8; ++r)
    if (f.lump[r] < 0) {
      f.lump[r] = f.lump[static_cast<size_t>(any)];
      f.flip[r] = f.flip[static_cast<size_t>(any)];
    }
  out = f;
  return true;
}

// DecodePicture runs without centre, so the picture keeps its own size while its offsets are read
// separately.
bool DecodeSprite(const std::vector<uint8_t>& lump, const TWorkingPalette& palette, TSpritePatch& out) {
  TBitmap picture;
  if (!DecodePicture(lump.data(), lump.size(), palette, picture, false)) return false;
  BinaryReader r(lump.data(), lump.size());  // the decoder has seen the 8 header bytes
  r.Skip(4);
  out.left = r.I16();
  out.top = r.I16();
  out.picture = std::move(picture);
  return true;
}

// Takes the first PLAYPAL or PAL lump of at least 768 bytes, using its first 768 bytes only;
// without one, the provider's palette for the kind's fallback is used. Entry 0 is black and no
// scaling is applied.
TWorkingPalette WadWorkingPalette(TGameWad& wad, TWadKind wad_kind, const TPaletteProvider& palettes) {
  TGamePaletteBytes game{};
  bool found = false;
  for (int i = 0; i < wad.Count() && !found; ++i) {
    const TGameLump& l = wad.Lump(i);
    if ((l.name == "PLAYPAL" || l.name == "PAL") && l.size >= 768) {
      const std::vector<uint8_t> bytes = wad.ReadLump(i);
      if (bytes.size() >= 768) {
        std::memcpy(game.data(), bytes.data(), 768);
        found = true;
      }
    }
  }
  if (!found) game = palettes(FallbackPaletteOf(wad_kind));
  return BuildWorkingPalette(game, TPaletteEntry{0, 0, 0, 0});
}

}  // namespace kestrane
