#pragma once
// The one bounds-checked reader all binary parsing goes through: little-endian
// integers and floats, fixed-size names that may lack their terminating zero,
// and sub-readers over an offset and a length. Any overrun raises
// EBinaryOverrun; a format catches that at its boundary and reports its own error.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/exception.h"

namespace kestrane {

class BinaryReader {
 public:
  BinaryReader() = default;
  BinaryReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Data() const { return data_; }
  const uint8_t* Current() const { return data_ + pos_; }

  void Seek(size_t pos) {
    if (pos > size_) Overrun();
    pos_ = pos;
  }
  void Skip(size_t n) { Seek(CheckedEnd(n)); }
  // True when n more bytes are there from the position.
  bool Has(size_t n) const { return n <= size_ - pos_; }
  // True when [offset, offset + length) lies inside the data (overflow-safe).
  bool Contains(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  // Raises unless count items of item_size bytes fit in what remains; use it
  // before allocating anything sized by a count from the file.
  void Require(uint64_t count, uint64_t item_size) const {
    if (item_size != 0 && count > Remaining() / item_size) Overrun();
  }

  uint8_t U8() { return *Take(1); }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    uint32_t u = U32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  uint64_t U64() {
    const uint64_t lo = U32();
    return lo | (static_cast<uint64_t>(U32()) << 32);
  }
  double F64() {
    uint64_t u = U64();
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  void Bytes(void* out, size_t n) { std::memcpy(out, Take(n), n); }
  // A fixed-size name field: the bytes up to the first zero, or all of them
  // when the field has none.
  std::string Name(size_t field_size) {
    const uint8_t* p = Take(field_size);
    size_t n = 0;
    while (n < field_size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  // A reader over [offset, offset + length) of the whole data.
  BinaryReader Sub(uint64_t offset, uint64_t length) const {
    if (!Contains(offset, length)) Overrun();
    return BinaryReader(data_ + offset, static_cast<size_t>(length));
  }
  // A reader at offset to the end of the data.
  BinaryReader At(uint64_t offset) const {
    if (offset > size_) Overrun();
    return BinaryReader(data_ + offset, size_ - static_cast<size_t>(offset));
  }

  [[noreturn]] static void Overrun();

 private:
  size_t CheckedEnd(size_t n) const {
    if (n > size_ - pos_) Overrun();
    return pos_ + n;
  }
  const uint8_t* Take(size_t n) {
    size_t end = CheckedEnd(n);
    const uint8_t* p = data_ + pos_;
    pos_ = end;
    return p;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

}  // namespace kestrane
