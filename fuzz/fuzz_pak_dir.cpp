// The PAK directory over a PAK and over a BSP map, entry reads, map versions
// and the Quake-family texture loader.
#include <vector>

#include "archives/game_textures.h"
#include "archives/pak_dir.h"
#include "fuzz/archive_fuzz_util.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same bytes are written under both names, so each run tries them as a PAK and as a BSP map.
  for (const char* name : {"in.pak", "in.bsp"}) {
    std::string path = fuzzing::WriteInput(name, data, size);
    try {
      TPakDir dir(path);
      TStringList names;
      dir.GetEntryNames(names);
      std::vector<uint8_t> buf;
      int n = 0;
      for (const auto& e : names) {
        // Only the first 64 entries are opened, which bounds each run's work.
        if (++n > 64) break;
        TPakEntryHandle h;
        if (!dir.OpenEntry(h, e)) continue;
        // At most 64 KiB of each entry is read, then the entry is rewound to offset 0 before
        // ProbeBspVersion reads it.
        buf.resize(static_cast<size_t>(std::min<int64_t>(dir.EntrySize(h), 1 << 16)));
        dir.ReadEntry(h, buf.data(), static_cast<int64_t>(buf.size()));
        dir.SeekEntry(h, 0);
        ProbeBspVersion(dir, h);
        dir.CloseEntry(h);
      }
      DetectMapVersion(path);
      TPakTextureRequest req;
      req.name = req.path = path;
      // At most 16 entry names reach the texture loader; with no entries, some is empty and the
      // single-picture load below is skipped.
      std::vector<std::string> some(names.Items().begin(), names.Items().begin() + std::min(names.Count(), 16));
      TGameTextureSink sink{[](const std::string&) { return false; }, [](const std::string&, TBitmap&, bool) {}};
      LoadPakTextureSet(req, some, "", sink, fuzzing::RampPalettes());
      if (!some.empty()) LoadPakPictureFromFile(req, some[0], fuzzing::RampPalettes());
    } catch (const Exception&) {
    }
  }
  return 0;
}
