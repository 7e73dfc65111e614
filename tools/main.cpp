#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

#include "core/exception.h"
#include "core/version.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {
std::map<std::string, Command>& Registry() {
  static std::map<std::string, Command> r;
  return r;
}

void PrintHelp(FILE* f) {
  std::fprintf(f,
               "Usage: kestrane-tool COMMAND [ARGS...]\n"
               "       kestrane-tool --help | --version\n\n"
               "Inspects, converts and renders Quake II models, pictures and archives.\n"
               "COMMAND --help shows one command's usage.\n\nCommands:\n");
  // Each command's usage indented under the heading, a blank line between.
  for (auto& [name, c] : Registry()) {
    std::fputc('\n', f);
    for (const char* p = c.usage; *p;) {
      const char* e = std::strchr(p, '\n');
      const size_t n = e ? static_cast<size_t>(e - p) : std::strlen(p);
      std::fprintf(f, "  %.*s\n", static_cast<int>(n), p);
      p += n + (e ? 1 : 0);
    }
  }
}
}  // namespace

bool RegisterCommand(const Command& c) {
  Registry()[c.name] = c;
  return true;
}

int Fail(std::string_view message) {
  std::string out;
  for (size_t i = 0; i < message.size(); ++i) {
    char ch = message[i];
    if (ch == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;  // CR LF is one break
    out.push_back(ch == '\n' || ch == '\r' ? ' ' : ch);
  }
  std::fprintf(stderr, "kestrane-tool: %s\n", out.c_str());
  return kExitError;
}

int FailException(const std::exception& e) { return Fail(e.what()); }

double ParseDouble(const std::string& s, const char* what) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || errno == ERANGE) throw UsageError{std::string("invalid ") + what + ": " + s};
  return v;
}

long long ParseInt(const std::string& s, const char* what) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno == ERANGE) throw UsageError{std::string("invalid ") + what + ": " + s};
  return v;
}

void ParseSize(const std::string& v, int& width, int& height) {
  const size_t x = v.find_first_of("xX");
  if (x == std::string::npos) throw UsageError{"invalid size: " + v};
  const long long w = ParseInt(v.substr(0, x), "width"), h = ParseInt(v.substr(x + 1), "height");
  if (w < 1 || h < 1 || w > 16384 || h > 16384) throw UsageError{"invalid size: " + v};
  width = static_cast<int>(w);
  height = static_cast<int>(h);
}

std::string FormatFloat(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

void Json::Sep() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ", ";
    first_.back() = false;
  }
}
Json& Json::BeginObject() {
  Sep();
  out_ += '{';
  first_.push_back(true);
  return *this;
}
Json& Json::EndObject() {
  out_ += '}';
  first_.pop_back();
  return *this;
}
Json& Json::BeginArray() {
  Sep();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
Json& Json::EndArray() {
  out_ += ']';
  first_.pop_back();
  return *this;
}
Json& Json::Key(std::string_view k) {
  Sep();
  Quote(k);
  out_ += ": ";
  after_key_ = true;
  return *this;
}
Json& Json::String(std::string_view s) {
  Sep();
  Quote(s);
  return *this;
}
void Json::Quote(std::string_view s) {
  out_ += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out_ += buf;
        } else {
          out_ += static_cast<char>(c);
        }
    }
  }
  out_ += '"';
}
Json& Json::Int(long long v) {
  Sep();
  out_ += std::to_string(v);
  return *this;
}
Json& Json::UInt(unsigned long long v) {
  Sep();
  out_ += std::to_string(v);
  return *this;
}
Json& Json::Float(double v) {
  Sep();
  out_ += FormatFloat(v);
  return *this;
}
Json& Json::Bool(bool v) {
  Sep();
  out_ += v ? "true" : "false";
  return *this;
}
Json& Json::Null() {
  Sep();
  out_ += "null";
  return *this;
}

}  // namespace kestrane::tool

// Under the sanitizer build, the leak checker runs at exit. The GL driver
// (Mesa's EGL and its llvmpipe rasteriser) keeps small allocations for the
// life of the process, and assimp leaks parts of a half-built scene when its
// X parser gives up: those are the libraries', not ours, and must not turn a
// good render into exit code 1. A render leaves two 56-byte blocks that the
// report traces only as far as a calloc inside the UBSan runtime (built
// without frame pointers, so the stack ends there; picture-info, which loads
// no driver, leaves none): no frame of ours can be below that point. Ignored
// outside that build.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libassimp.so\n"
         "leak:libubsan.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         "leak:libglapi.so\n"
         "leak:libGLX_mesa.so\n";
}

// The suppressed leaks are not listed on stderr, which holds the tool's answer.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char** argv) {
  using namespace kestrane::tool;
  if (argc < 2) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  if (cmd == "--version") {
    std::printf("kestrane-tool %s\n", KESTRANE_VERSION);
    return kExitOk;
  }
  auto it = Registry().find(cmd);
  if (it == Registry().end()) {
    std::fprintf(stderr, "kestrane-tool: unknown command '%s'\n", cmd.c_str());
    PrintHelp(stderr);
    return kExitUsage;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  for (auto& a : args)
    if (a == "--help" || a == "-h") {
      std::printf("%s\n", it->second.usage);
      return kExitOk;
    }
  try {
    return it->second.run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kestrane-tool: %s\nUsage:\n%s\n", e.message.c_str(), it->second.usage);
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    return Fail("Out of memory");
  } catch (const std::exception& e) {
    return FailException(e);
  }
}
