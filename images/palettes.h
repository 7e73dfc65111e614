#pragma once
// The built-in palettes of seven games, kept compressed in the program as the
// data module's blob components. Map import and the game-archive texture
// loaders fall back on them when an archive carries no palette of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/blob.h"

namespace kestrane {

// The data module's components, in its order.
enum TGamePalette {
  gpDoom = 0,
  gpHeretic = 1,
  gpHexen = 2,
  gpQuake2 = 3,
  gpQuake1 = 4,
  gpHalfLife = 5,
  gpStrife = 6,
};
inline constexpr int kGamePaletteCount = 7;

// 256 entries of R, G, B on the full 0-255 scale.
using TPaletteBytes = std::array<uint8_t, 768>;

// The data module: seven blob components, each loaded from the compressed
// data compiled into the program when the module is made.
class TIDSoftDataModule {
 public:
  TIDSoftDataModule();
  TBinaryData DefaultDoomPalette;
  TBinaryData DefaultHereticPalette;
  TBinaryData DefaultHexenPalette;
  TBinaryData DefaultQuake2Palette;
  TBinaryData DefaultQuake1Palette;
  TBinaryData DefaultHalfLifePalette;
  TBinaryData DefaultStrifePalette;
  TBinaryData& Component(TGamePalette game);
};

// What every user does with the module: the first palette (768 bytes) of the
// chosen game's blob.
TPaletteBytes BuiltInPalette(TGamePalette game);

// The compressed blob as stored in the program (count, then zlib data).
struct StoredPaletteBlob {
  const unsigned char* data;
  size_t size;
  int level;  // TCompressionLevel
};
const StoredPaletteBlob& StoredPalette(TGamePalette game);

namespace palette_detail {
extern const StoredPaletteBlob kStoredPaletteBlobs[kGamePaletteCount];
}

}  // namespace kestrane
