// Generator of palette_blobs.cpp: turns the raw palette files of this folder
// into a C++ source holding each one as a compressed blob (the program's data
// module keeps its palettes compressed). The build runs it (palettes.cmake) and
// compiles its output into kestrane_images:
//
//   kestrane_make_palette_blobs OUT.cpp data/palettes
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/blob.h"
#include "core/stream.h"

using namespace kestrane;

namespace {

struct Source {
  const char* symbol;
  const char* file;
  TCompressionLevel level;
  size_t stored_size;  // uncompressed bytes of the blob (the file, padded with zeros)
};

// In the order of the data module's components. Hexen's lump carries 28
// further bytes in the program's blob that no surviving source has; they are
// zeros here and never read (only the first 768 bytes of a palette are used).
const Source kSources[] = {
    {"Doom", "doom.pal", clMax, 10752},      {"Heretic", "heretic.pal", clMax, 10752},
    {"Hexen", "hexen.pal", clMax, 21532},    {"Quake2", "quake2.pal", clFastest, 768},
    {"Quake1", "quake.pal", clFastest, 768}, {"HalfLife", "halflife.pal", clFastest, 768},
    {"Strife", "strife.pal", clMax, 10752},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.cpp PALETTE_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    std::string out =
        "// Made by data/palettes/make_palette_blobs.cpp from data/palettes/*.pal at build time.\n"
        "#include \"images/palettes.h\"\n\nnamespace kestrane::palette_detail {\n\n";
    std::string table;
    for (const Source& s : kSources) {
      std::vector<uint8_t> raw = ReadFileBytes(std::string(argv[2]) + "/" + s.file);
      if (raw.size() > s.stored_size || raw.size() < 768) {
        std::fprintf(stderr, "%s: unexpected size %zu\n", s.file, raw.size());
        return 1;
      }
      raw.resize(s.stored_size, 0);
      std::vector<uint8_t> blob = CompressBlob(raw.data(), raw.size(), s.level);
      out += "static const unsigned char k" + std::string(s.symbol) + "[" + std::to_string(blob.size()) + "] = {";
      for (size_t i = 0; i < blob.size(); ++i) {
        if (i % 24 == 0) out += "\n ";
        out += std::to_string(blob[i]) + ",";
      }
      out += "\n};\n";
      table += "    {k" + std::string(s.symbol) + ", sizeof k" + std::string(s.symbol) + ", " +
               std::to_string(static_cast<int>(s.level)) + "},\n";
    }
    out += "\nconst StoredPaletteBlob kStoredPaletteBlobs[kGamePaletteCount] = {\n" + table +
           "};\n\n}  // namespace kestrane::palette_detail\n";
    WriteFileBytes(argv[1], out.data(), out.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_palette_blobs: %s\n", e.what());
    return 1;
  }
  return 0;
}
