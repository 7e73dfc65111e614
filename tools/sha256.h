#pragma once
// SHA-256 (FIPS 180-4), small and self-contained, for the tool's picture digests.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrane::tool {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string HexDigest();

 private:
  void Block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t buf_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace kestrane::tool
