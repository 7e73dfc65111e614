// Doom-family game WADs: the kind test, the directory, and the texture loader
// over every lump name (flats, composed textures, sprites, one picture).
#include <vector>

#include "archives/game_textures.h"
#include "archives/game_wad.h"
#include "fuzz/archive_fuzz_util.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TBytesViewStream in(data, size);
    DetectWadKind(in, "in.wad");
  } catch (const Exception&) {
  }
  std::string path = fuzzing::WriteInput("in.wad", data, size);
  try {
    TGameWad wad(path);
    std::vector<std::string> names;
    for (int i = 0; i < wad.Count() && i < 256; ++i) names.push_back(LumpName(wad.Lump(i).name));
    TGameTextureSink sink{[](const std::string&) { return false; }, [](const std::string&, TBitmap&, bool) {}};
    LoadWadTextureSet(path, names, "", sink, fuzzing::RampPalettes());
    if (!names.empty()) LoadWadPictureFromFile(path, names.back(), fuzzing::RampPalettes());
  } catch (const Exception&) {
  }
  return 0;
}
