#pragma once
// Helpers for the archive fuzz targets: the readers take file names, so each
// input is written to a file in a folder of this process's own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "archives/game_textures.h"
#include "core/stream.h"

namespace kestrane::fuzzing {

inline const std::string& FuzzFolder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/kestrane_fuzz_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return folder;
}

inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = FuzzFolder() + "/" + name;
  WriteFileBytes(path, data, size);
  return path;
}

// A grey ramp stands in for the built-in palettes.
inline TPaletteProvider RampPalettes() {
  return [](TFallbackPalette) {
    TGamePaletteBytes p{};
    for (int i = 0; i < 768; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    return p;
  };
}

}  // namespace kestrane::fuzzing
