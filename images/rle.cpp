/*
 * Encodes and decodes the PCX run-length coding. Encode works block by block, while Decode and
 * both stream wrappers pull their output through TRleReader::Fill, which keeps an unfinished run
 * between calls.
 */
#include "images/rle.h"

#include <algorithm>
#include <cstring>

namespace kestrane {

namespace {
constexpr size_t kBlock = 1024;
constexpr size_t kMaxRun = 48;
}  // namespace

void TBURle::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.reserve(out.size() + size + size / 8 + 16);
  size_t pos = 0;
  // Each pass codes a block of up to 1024 input bytes; a shorter block is the last one, so empty
  // input writes nothing.
  for (;;) {
    size_t len = std::min(kBlock, size - pos);
    bool full = len == kBlock;
    const uint8_t* b = data + pos;
    size_t i = 0, next = pos + len;
    while (i < len) {
      uint8_t v = b[i];
      size_t run = 1;
      while (run < kMaxRun && i + run < len && b[i + run] == v) ++run;
      // A full block is 1024 bytes and a run stops at 48, so a run cut at the block's end never
      // starts at 0, and pos always moves forward.
      if (full && i + run == len && run >= 2 && run < kMaxRun) {
        // A run cut by the block's end is measured again in the next block.
        next = pos + i;
        break;
      }
      // A lone byte of 0xC0 or above would read as a count byte, so it is coded as a run of one.
      if (run == 1 && v < 0xC0) {
        out.push_back(v);
      } else {
        // A run is at most 48, so the count byte's low 6 bits hold it exactly.
        out.push_back(static_cast<uint8_t>(0xC0 + run));
        out.push_back(v);
      }
      i += run;
    }
    pos = next;
    if (!full) break;
  }
}

void TBURle::Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  TRleReader r(data, size);
  uint8_t buf[65536];
  for (;;) {
    size_t n = r.Fill(buf, sizeof buf);
    out.insert(out.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
}

std::unique_ptr<TMemoryStream> TBURle::Compress(TMemoryStream& source) {
  int64_t pos = source.GetPosition();
  const uint8_t* p = source.Memory() + pos;
  std::vector<uint8_t> out;
  Encode(p, static_cast<size_t>(source.GetSize() - pos), out);
  // The source is left at its end, since everything after its old position was consumed.
  source.Seek(0, soEnd);
  return std::make_unique<TMemoryStream>(std::move(out));
}

std::unique_ptr<TMemoryStream> TBURle::Decompress(TMemoryStream& source) {
  int64_t pos = source.GetPosition();
  const uint8_t* p = source.Memory() + pos;
  std::vector<uint8_t> out;
  Decode(p, static_cast<size_t>(source.GetSize() - pos), out);
  source.Seek(0, soEnd);
  return std::make_unique<TMemoryStream>(std::move(out));
}

size_t TRleReader::Fill(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (run_) {
      size_t k = std::min<size_t>(run_, n - got);
      std::memset(out + got, value_, k);
      got += k;
      run_ -= static_cast<unsigned>(k);
      continue;
    }
    // Literal bytes: copy while no count byte comes.
    const uint8_t* p = p_;
    size_t room = n - got;
    size_t avail = static_cast<size_t>(end_ - p);
    size_t lim = std::min(room, avail);
    size_t k = 0;
    while (k < lim && p[k] < 0xC0) ++k;
    if (k) {
      std::memcpy(out + got, p, k);
      got += k;
      p_ += k;
      continue;
    }
    if (p_ >= end_) break;
    // A count byte; at the very end it has no byte to repeat and is dropped.
    if (end_ - p_ < 2) {
      p_ = end_;
      break;
    }
    // A count byte of 0xC0 gives a run of zero, which produces no bytes; the loop goes on with the
    // data that follows.
    run_ = p_[0] & 0x3F;
    value_ = p_[1];
    p_ += 2;
  }
  return got;
}

}  // namespace kestrane
