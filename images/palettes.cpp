/*
 * Supplies the built-in palettes from the compressed blobs stored in the program. StoredPalette
 * picks a blob by game. The module's constructor loads every blob into its matching component.
 * BuiltInPalette decompresses just the one blob asked for and returns its first 768 bytes.
 */
#include "images/palettes.h"

#include <cstring>

#include "core/stream.h"

namespace kestrane {

const StoredPaletteBlob& StoredPalette(TGamePalette game) {
  int i = static_cast<int>(game);
  // A value outside the enum falls back on the Doom blob, so the table is never indexed past its
  // end.
  if (i < 0 || i >= kGamePaletteCount) i = gpDoom;
  return palette_detail::kStoredPaletteBlobs[i];
}

TIDSoftDataModule::TIDSoftDataModule() {
  for (int i = 0; i < kGamePaletteCount; ++i) {
    const StoredPaletteBlob& s = palette_detail::kStoredPaletteBlobs[i];
    TBinaryData& c = Component(static_cast<TGamePalette>(i));
    TBytesViewStream in(s.data, s.size);
    c.LoadFromStream(in, true);
    c.SetCompressionLevel(static_cast<TCompressionLevel>(s.level));
  }
}

TBinaryData& TIDSoftDataModule::Component(TGamePalette game) {
  switch (game) {
    case gpHeretic: return DefaultHereticPalette;
    case gpHexen: return DefaultHexenPalette;
    case gpQuake2: return DefaultQuake2Palette;
    case gpQuake1: return DefaultQuake1Palette;
    case gpHalfLife: return DefaultHalfLifePalette;
    case gpStrife: return DefaultStrifePalette;
    case gpDoom:
    default: return DefaultDoomPalette;
  }
}

TPaletteBytes BuiltInPalette(TGamePalette game) {
  // Only the chosen blob is decompressed; the module would inflate all seven.
  TBinaryData c;
  const StoredPaletteBlob& s = StoredPalette(game);
  TBytesViewStream in(s.data, s.size);
  c.LoadFromStream(in, true);
  TMemoryStream m;
  // Saving into memory yields the decompressed bytes, which are read back from the start.
  c.SaveToStream(m, false);
  m.SetPosition(0);
  TPaletteBytes out{};
  m.ReadBuffer(out.data(), 768);
  return out;
}

}  // namespace kestrane
