// The program's own lump archive: directory, lumps, nested names.
#include "archives/wad.h"

using namespace kestrane;

// Archive parse failures from CreateOnStream go to the outer catch and end the run; only per-lump
// failures are caught inside the loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBytesViewStream in(data, size);
  try {
    auto wad = TWad::CreateOnStream(in);
    TStringList names;
    wad->GetLumpNames(names);
    TMemoryStream out;
    // At most 32 lumps are extracted, and all of them go into one output stream.
    for (int i = 0; i < names.Count() && i < 32; ++i) {
      try {
        wad->ExtractLump(names[i], out);
        // Joins this lump's name and the first lump's name with a bar, so nested names are looked
        // up too.
        wad->ExtractLump(names[i] + "|" + names[0], out);
      } catch (const Exception&) {
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
