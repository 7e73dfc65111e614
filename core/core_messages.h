#pragma once
// The toolkit-level message texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kReadError = "Stream read error";
inline constexpr const char* kWriteError = "Stream write error";
inline constexpr const char* kFOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* kFCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* kListIndexError = "List index out of bounds (%d)";
inline constexpr const char* kDataTruncated = "Unexpected end of data";

}  // namespace kestrane::msg
