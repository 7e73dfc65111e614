// PK3 (zip) archives from the internet: any bytes either open or raise the
// program's exception; every listed name stays inside the archive and every
// entry reads whole or raises, within the entry limit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archives/pk3.h"
#include "core/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/kestrane-fuzz-pk3-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  try {
    kestrane::TPk3Archive zip(path);
    const auto& entries = zip.Entries();
    for (size_t i = 0; i < entries.size() && i < 64; ++i) {
      if (!kestrane::NameStaysInside(entries[i].Name)) std::abort();
      if (zip.Find(entries[i].Name) < 0) std::abort();
      try {
        std::vector<uint8_t> bytes = zip.Read(static_cast<int>(i));
        if (bytes.size() != entries[i].Size || bytes.size() > kestrane::kPk3MaxEntrySize) std::abort();
      } catch (const kestrane::Exception&) {
      }
    }
  } catch (const kestrane::Exception&) {
  }
  return 0;
}
