#pragma once
// The little-endian writer beside the bounds-checked reader: every record and
// header the program writes goes through it, so byte order is decided in one
// place. It appends to a byte vector (its own or the caller's) and can patch
// values at offsets already written (headers whose sizes are known last).
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace kestrane {

class BinaryWriter {
 public:
  BinaryWriter() : out_(&own_) {}
  // Appends to the caller's vector.
  explicit BinaryWriter(std::vector<uint8_t>& out) : out_(&out) {}
  BinaryWriter(const BinaryWriter&) = delete;
  BinaryWriter& operator=(const BinaryWriter&) = delete;

  size_t Size() const { return out_->size(); }
  const std::vector<uint8_t>& Data() const { return *out_; }
  std::vector<uint8_t>& Buffer() { return *out_; }

  void U8(uint8_t v) { out_->push_back(v); }
  void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
  void U16(uint16_t v) {
    uint8_t b[2];
    PutU16(b, v);
    Bytes(b, 2);
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void U32(uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    Bytes(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void F64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    U64(u);
  }
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_->insert(out_->end(), p, p + n);
  }
  void Text(std::string_view s) { Bytes(s.data(), s.size()); }
  void Fill(size_t n, uint8_t value = 0) { out_->insert(out_->end(), n, value); }

  // Overwrite values at offsets already written.
  void PatchU16(size_t at, uint16_t v) { PutU16(out_->data() + at, v); }
  void PatchU32(size_t at, uint32_t v) { PutU32(out_->data() + at, v); }

  // The same encodings into raw memory.
  static void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }

 private:
  std::vector<uint8_t> own_;
  std::vector<uint8_t>* out_;
};

}  // namespace kestrane
