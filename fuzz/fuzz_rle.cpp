// The PCX run-length coding: decoding any bytes stays inside its buffers, the
// piecewise reader gives the whole-stream decoder's bytes, and encoding then
// decoding gives the input back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "images/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> whole;
  kestrane::TBURle::Decode(data, size, whole);
  kestrane::TRleReader r(data, size);
  std::vector<uint8_t> piecewise;
  uint8_t buf[37];
  for (;;) {
    size_t n = r.Fill(buf, sizeof buf);
    piecewise.insert(piecewise.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
  if (piecewise != whole) __builtin_trap();
  std::vector<uint8_t> coded, back;
  kestrane::TBURle::Encode(data, size, coded);
  kestrane::TBURle::Decode(coded.data(), coded.size(), back);
  if (back != std::vector<uint8_t>(data, data + size)) __builtin_trap();
  return 0;
}
