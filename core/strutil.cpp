#include "core/strutil.h"

#include <cstdio>
#include <vector>

namespace kestrane {

// Measures first with a copy of args, because vsnprintf uses up the list it is given. The second
// call writes n characters plus the terminator into the string's own storage. Empty output and an
// encoding error both give an empty string.
std::string VFormat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = VFormat(fmt, args);
  va_end(args);
  return s;
}

// Folds only ASCII letters, so bytes above 127 compare by their exact value.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Bytes are compared as unsigned after folding. When one text is a prefix of the other, the
// shorter one sorts first.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    unsigned char cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

size_t TextHash(std::string_view s) {
  // FNV-1a over upper-cased bytes.
  size_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(AsciiUpper(c));
    h *= 1099511628211ull;
  }
  return h;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  // A '$' or "0x" after the sign switches to hexadecimal. A text that stops right after the sign
  // or prefix is rejected.
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * base + d;
    // Checked after every digit, so v never overflows int64. The decimal limit admits 2147483648
    // so that "-2147483648" can pass; for a positive text, the check further down turns that value
    // away.
    if (v > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{2147483648})) return false;
  }
  if (base == 16) {
    // The 32-bit pattern is taken first and the sign applied afterwards: "$FFFFFFFF" gives -1, and
    // "-$1" gives -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(v)) * (neg ? -1 : 1);
    return true;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

static size_t NameStart(std::string_view name) {
  size_t i = name.size();
  while (i > 0 && !IsPathDelimiter(name[i - 1]) && name[i - 1] != ':') --i;
  return i;
}

std::string ExtractFileName(std::string_view name) { return std::string(name.substr(NameStart(name))); }

std::string ExtractFilePath(std::string_view name) { return std::string(name.substr(0, NameStart(name))); }

std::string ExtractFileExt(std::string_view name) {
  size_t start = NameStart(name);
  size_t dot = name.rfind('.');
  // A dot before the name start belongs to a folder: "dir.v1/readme" has no extension.
  if (dot == std::string_view::npos || dot < start) return std::string();
  return std::string(name.substr(dot));
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  size_t start = NameStart(name);
  size_t dot = name.rfind('.');
  // Replaces only the last extension: "a/b.c.txt" with ".bak" gives "a/b.c.bak". A name without
  // one gets ext appended.
  std::string base(dot == std::string_view::npos || dot < start ? name : name.substr(0, dot));
  base.append(ext);
  return base;
}

std::string IncludeTrailingDelimiter(std::string_view folder) {
  std::string out(folder);
  // An empty folder stays empty rather than becoming "/", and the delimiter added is always '/'.
  if (!out.empty() && !IsPathDelimiter(out.back())) out.push_back('/');
  return out;
}

}  // namespace kestrane
