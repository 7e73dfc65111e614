#pragma once
// TVariant: the few variant kinds the settings store keeps, with the type
// codes and 8-byte value slot of the toolkit's variant record, so a stored
// value reads back exactly as it was written.
#include <array>
#include <cstdint>
#include <string>

namespace kestrane {

enum : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varBoolean = 11,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varString = 256
};

class TVariant {
 public:
  TVariant() = default;  // empty (unassigned)
  TVariant(int32_t v) : TVariant(Integer(v)) {}
  TVariant(const std::string& s) : TVariant(String(s)) {}
  TVariant(const char* s) : TVariant(String(s)) {}

  static TVariant Smallint(int16_t v);
  static TVariant Integer(int32_t v);
  static TVariant Single(float v);
  static TVariant Double(double v);
  static TVariant Currency(double v);  // kept as a count of 1/10000
  static TVariant Date(double days);   // days since 30 Dec 1899
  static TVariant Boolean(bool v);     // true is -1 (all bits set), as variants keep it
  static TVariant Byte(uint8_t v);
  static TVariant String(std::string s);
  // Any other type code with the given value bytes (null, Int64, ...).
  static TVariant OfType(uint16_t type, const std::array<uint8_t, 8>& raw = {});

  uint16_t VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  // The 8-byte value slot, little-endian, zero-padded.
  const std::array<uint8_t, 8>& Raw() const { return raw_; }
  const std::string& Str() const { return str_; }

  // Conversions in the toolkit's spirit: numbers convert, strings are parsed
  // (0 when they are not numbers), empty gives 0 or "".
  int32_t AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  std::string AsString() const;

  bool operator==(const TVariant& o) const { return type_ == o.type_ && raw_ == o.raw_ && str_ == o.str_; }

 private:
  template <class T>
  static TVariant Make(uint16_t type, T v);
  uint16_t type_ = varEmpty;
  std::array<uint8_t, 8> raw_{};
  std::string str_;
};

}  // namespace kestrane
