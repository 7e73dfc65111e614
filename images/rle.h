#pragma once
// TBURle: the PCX run-length coding of a whole stream, in blocks of 1024
// input bytes. A count byte has its two top bits set; its low 6 bits repeat
// the byte that follows. Runs are at most 48 long when encoding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"

namespace kestrane {

class TBURle {
 public:
  // Each reads the memory stream from its position to its end and returns a
  // new memory stream positioned at 0.
  std::unique_ptr<TMemoryStream> Compress(TMemoryStream& source);
  std::unique_ptr<TMemoryStream> Decompress(TMemoryStream& source);

  // The same on byte blocks.
  static void Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  static void Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
};

// Decodes the same coding piece by piece, as rows are wanted: runs carry on
// from one Fill to the next. Decoding a whole stream at once in 1024-byte
// blocks, with a count byte at a block's end moved to the next block, gives
// exactly the bytes of one continuous decode, which is what this does.
class TRleReader {
 public:
  TRleReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  // Fills up to n bytes of out; returns how many were produced (fewer only
  // when the data ends).
  size_t Fill(uint8_t* out, size_t n);
  bool AtEnd() const { return run_ == 0 && p_ >= end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  unsigned run_ = 0;
  uint8_t value_ = 0;
};

}  // namespace kestrane
