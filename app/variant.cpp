/*
 * TVariant keeps a type word and either an eight-byte raw slot or a string. The factories copy a
 * value's bytes into the slot, and OfType rebuilds a variant from stored bytes. The As conversions
 * read the slot back according to the type, going through AsDouble for most numeric cases.
 */
#include "app/variant.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

namespace kestrane {

// Slot bytes are copied straight from memory and written to the registry as they are, so only a
// little-endian build is allowed.
static_assert(std::endian::native == std::endian::little, "value slots are stored as the machine keeps them");

template <class T>
TVariant TVariant::Make(uint16_t type, T v) {
  TVariant r;
  r.type_ = type;
  std::memcpy(r.raw_.data(), &v, sizeof v);
  return r;
}

TVariant TVariant::Smallint(int16_t v) { return Make(varSmallint, v); }
TVariant TVariant::Integer(int32_t v) { return Make(varInteger, v); }
TVariant TVariant::Single(float v) { return Make(varSingle, v); }
TVariant TVariant::Double(double v) { return Make(varDouble, v); }
// Currency is stored as an integer count of ten-thousandths. 1.23456 becomes 12346 and reads back
// as 1.2346.
TVariant TVariant::Currency(double v) { return Make(varCurrency, static_cast<int64_t>(std::llround(v * 10000.0))); }
TVariant TVariant::Date(double days) { return Make(varDate, days); }
// True is stored as -1, and AsDouble turns any nonzero slot back into -1.0.
TVariant TVariant::Boolean(bool v) { return Make(varBoolean, static_cast<int16_t>(v ? -1 : 0)); }
TVariant TVariant::Byte(uint8_t v) { return Make(varByte, v); }
TVariant TVariant::String(std::string s) {
  TVariant r;
  r.type_ = varString;
  r.str_ = std::move(s);
  return r;
}
TVariant TVariant::OfType(uint16_t type, const std::array<uint8_t, 8>& raw) {
  TVariant r;
  r.type_ = type;
  r.raw_ = raw;
  return r;
}

double TVariant::AsDouble() const {
  // Only the low sizeof(v) bytes of the slot are read.
  auto get = [this](auto v) {
    std::memcpy(&v, raw_.data(), sizeof v);
    return v;
  };
  switch (type_) {
    case varSmallint: return get(int16_t{});
    case varInteger: return get(int32_t{});
    case varSingle: return get(float{});
    case varDouble:
    case varDate: return get(double{});
    case varCurrency: return static_cast<double>(get(int64_t{})) / 10000.0;
    case varBoolean: return get(int16_t{}) != 0 ? -1.0 : 0.0;
    case varShortInt: return get(int8_t{});
    case varByte: return get(uint8_t{});
    case varWord: return get(uint16_t{});
    case varLongWord: return get(uint32_t{});
    case varInt64: return static_cast<double>(get(int64_t{}));
    // Text that is not a number reads as 0.
    case varString: return std::strtod(str_.c_str(), nullptr);
    default: return 0.0;
  }
}

int32_t TVariant::AsInteger() const {
  if (type_ == varString) return static_cast<int32_t>(std::strtol(str_.c_str(), nullptr, 10));
  // Rounded to the nearest integer in the current rounding mode, by default 2.5 to 2 and 3.5 to 4.
  // Values beyond the int32 range are pinned to its ends; 5e9 gives INT32_MAX.
  double d = std::nearbyint(AsDouble());
  if (d > 2147483647.0) return INT32_MAX;
  if (d < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

bool TVariant::AsBoolean() const {
  // "true" in any letter case, or text whose leading integer is nonzero, counts as true; "yes" is
  // false.
  if (type_ == varString) return SameText(str_, "true") || AsInteger() != 0;
  return AsDouble() != 0.0;
}

std::string TVariant::AsString() const {
  switch (type_) {
    case varEmpty:
    case varNull: return {};
    case varString: return str_;
    case varBoolean: return AsBoolean() ? "True" : "False";
    case varSingle:
    case varDouble:
    case varDate:
    // Fifteen significant digits, so 0.1 prints as 0.1.
    case varCurrency: return Format("%.15g", AsDouble());
    // The remaining integer types pass through AsInteger, so they are rounded and held within the
    // int32 range.
    default: return std::to_string(AsInteger());
  }
}

}  // namespace kestrane
