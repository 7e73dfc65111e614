#pragma once
// What a file tagged "IWAD" or "PWAD" turns out to be (DetectWadKind in
// game_wad.h): one of the Doom-family games, a game WAD of no known game, no
// WAD at all, or the program's own compressed archive, which shares the tag.
// The numbers are the ones archive-info prints; the rest of the program asks
// the predicates below.
#include <cstdint>

namespace kestrane {

enum class TWadKind : uint8_t {
  Doom = 0,
  Heretic = 1,
  Hexen = 2,
  Strife = 3,
  WithScripts = 4,  // holds SCRIPTS (Hexen's script source): its maps are in Hexen's layout
  OtherGame = 5,    // a game WAD of none of the games above; read as Doom
  NotWad = 6,
  OwnArchive = 7,
};

// A Doom-family game WAD (its lumps, maps and pictures can be read).
constexpr bool IsGameWad(TWadKind kind) { return kind <= TWadKind::OtherGame; }

// The maps store THINGS and LINEDEFS in Hexen's longer records, and a
// thing's single-player flag is its own bit.
constexpr bool HasHexenLumps(TWadKind kind) { return kind == TWadKind::Hexen || kind == TWadKind::WithScripts; }

// Things are looked up in Doom's thing table (the other games number theirs
// differently).
constexpr bool UsesDoomThings(TWadKind kind) { return kind == TWadKind::Doom || kind == TWadKind::OtherGame; }

// The kind as archive-info prints it, 0 to 7.
constexpr int WadKindNumber(TWadKind kind) { return static_cast<int>(kind); }

}  // namespace kestrane
