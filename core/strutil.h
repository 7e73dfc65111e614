#pragma once
// Small string helpers in the toolkit's spirit: ANSI case-insensitive compare,
// printf-style formatting into std::string, and the file-name functions the
// engine uses on program names (which may use '\' or '/').
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string VFormat(const char* fmt, va_list args);

char AsciiUpper(char c);
char AsciiLower(char c);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// <0, 0, >0 like the toolkit's AnsiCompareText, on bytes folded to upper case.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Case-insensitive hash matching SameText, for hashed name lookups.
size_t TextHash(std::string_view s);

std::string Trim(std::string_view s);

// The toolkit's integer syntax: leading blanks, an optional sign, decimal or
// hexadecimal ("$1F", "0x1F"; a hex text may spell the whole 32-bit pattern,
// so "$FFFFFFFF" is -1). False for anything else, trailing blanks included,
// and for values outside 32 bits.
bool TryStrToInt(std::string_view s, int32_t& value);

// File-name parts of a program name; both '\' and '/' separate folders.
bool IsPathDelimiter(char c);
std::string ExtractFileName(std::string_view name);  // after the last delimiter
std::string ExtractFilePath(std::string_view name);  // up to and including the last delimiter
std::string ExtractFileExt(std::string_view name);   // from the last '.' of the file name, with the dot; "" if none
std::string ChangeFileExt(std::string_view name, std::string_view ext);
std::string IncludeTrailingDelimiter(std::string_view folder);

}  // namespace kestrane
