#pragma once
// What every picture decoder must do with any bytes: load a picture or raise
// the program's error (never crash, hang or allocate without bound); a picture
// it loads can be read pixel by pixel and written again by its own writer.
#include <cstddef>
#include <cstdint>

#include "core/bitmap.h"
#include "core/stream.h"

namespace kestrane::fuzzing {

template <class T>
int FuzzPicture(const uint8_t* data, size_t size, bool write_back = true) {
  TBytesViewStream s(data, size);
  T g;
  try {
    g.LoadFromStream(s);
  } catch (const Exception&) {
    return 0;
  }
  if (const TBitmap* b = g.GetBitmap()) {
    std::vector<uint8_t> rgb = b->ToRGB();
    if (rgb.size() != static_cast<size_t>(b->GetWidth()) * b->GetHeight() * 3) __builtin_trap();
    // (An empty picture does not survive every format: PCX stores width - 1.)
    if (write_back && !b->GetEmpty()) {
      TMemoryStream m;
      g.SaveToStream(m);
      m.SetPosition(0);
      T again;
      again.LoadFromStream(m);  // what the writer made must read back
    }
  }
  return 0;
}

}  // namespace kestrane::fuzzing
