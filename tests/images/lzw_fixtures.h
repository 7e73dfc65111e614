#pragma once
// LZW code streams for GIF tests that make a decoder work hard.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::test {

// One dictionary's worth of the codes below is this many bytes.
inline constexpr size_t kLzwRoundBytes = 5633;

// LZW codes (minimum size 2) of the costliest kind for a decoder that goes on
// past the picture: after each clear, every code is the one being defined, so
// code k names a string of k + 2 pixels. Whole dictionaries' worth until at
// least `min_bytes` are written, with no end code.
inline std::vector<uint8_t> LongLzwStrings(size_t min_bytes) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int have = 0;
  auto put = [&](int code, int bits) {
    acc |= static_cast<uint32_t>(code) << have;
    for (have += bits; have >= 8; have -= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
    }
  };
  while (out.size() < min_bytes) {
    int cs = 3, next = 6;
    put(4, cs);  // clear
    put(1, cs);
    while (next < 4096) {
      put(next, cs);
      if (++next == (1 << cs) && cs < 12) ++cs;
    }
    put(4, 12);
  }
  if (have > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

}  // namespace kestrane::test
