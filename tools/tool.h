#pragma once
// kestrane-tool: commands register themselves here, one file per command
// (cmd_*.cpp), so each folder's work adds its own commands.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::tool {

// Exit codes, part of the tool's scripted interface.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;  // shown by --help, may span several lines
  CommandFn run;
};

bool RegisterCommand(const Command& c);

// Thrown for wrong arguments; main prints the message and the usage, exit 2.
struct UsageError {
  std::string message;
};

// Prints "kestrane-tool: " and the message (line breaks become spaces) on
// stderr and returns kExitError.
int Fail(std::string_view message);
// The same for whatever exception escaped a command.
int FailException(const std::exception& e);

// True for "-x"/"--xyz" options; "-" alone and entry references ("->ARCHIVE::NAME")
// are operands.
inline bool IsOption(std::string_view a) { return a.size() > 1 && a[0] == '-' && a[1] != '>'; }

// Argument helpers; they throw UsageError.
double ParseDouble(const std::string& s, const char* what);
long long ParseInt(const std::string& s, const char* what);
// "WxH" (or "WXH"), each side 1 to 16384.
void ParseSize(const std::string& s, int& width, int& height);

// A small JSON writer producing one compact object per call chain.
class Json {
 public:
  Json& BeginObject();
  Json& EndObject();
  Json& BeginArray();
  Json& EndArray();
  Json& Key(std::string_view k);
  Json& String(std::string_view s);
  Json& Int(long long v);
  Json& UInt(unsigned long long v);
  Json& Float(double v);  // 9 significant digits
  Json& Bool(bool v);
  Json& Null();
  const std::string& Str() const { return out_; }

 private:
  void Sep();
  void Quote(std::string_view s);
  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

std::string FormatFloat(double v);  // %.9g, "nan"/"inf" become null in JSON

}  // namespace kestrane::tool

#define KESTRANE_TOOL_COMMAND(ident, name, usage, fn) \
  static const bool ident##_registered = ::kestrane::tool::RegisterCommand({name, usage, fn})
