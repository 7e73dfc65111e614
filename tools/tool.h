#pragma once
// kestrane-tool: commands register themselves here, one file per command
// (cmd_*.cpp), so each folder's work adds its own commands. The command line
// is parsed by CLI11 (one subcommand per command), JSON is built with
// nlohmann-json.
#include <CLI/CLI.hpp>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::tool {

// Exit codes, part of the tool's scripted interface.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// What a command runs once its command line has been parsed.
using RunFn = std::function<int()>;
// Declares a command's options on its own subcommand and returns what runs it.
// The operands (everything that is not a declared option) come in order from
// Operands(): CLI11 2.1 reads "->ARCHIVE::NAME" as a short option, so the
// commands take their operands from what the parser left over.
using SetupFn = RunFn (*)(CLI::App& command);

struct Command {
  const char* name;
  const char* synopsis;     // the command line, may span several lines
  const char* description;  // shown under the synopsis by COMMAND --help
  SetupFn setup;
};

bool RegisterCommand(const Command& c);

// Thrown for wrong arguments; main prints the message and the usage, exit 2.
struct UsageError {
  std::string message;
};

// Prints "kestrane-tool: " and the message (line breaks become spaces) on
// stderr and returns kExitError. With --verbose a reason given beside the
// message follows on a line of its own, "  reason: ...".
int Fail(std::string_view message, std::string_view reason = {});
// The same for whatever exception escaped a command (its reason, if it is one
// of the program's exceptions carrying one).
int FailException(const std::exception& e);

// True for "-x"/"--xyz" options; "-" alone and entry references ("->ARCHIVE::NAME")
// are operands.
inline bool IsOption(std::string_view a) { return a.size() > 1 && a[0] == '-' && a[1] != '>'; }

// The operands of a parsed command, in the order given. An unknown option
// among them is a usage error: unknown_option followed by the option.
std::vector<std::string> Operands(const CLI::App& command, const std::string& unknown_option = "unknown option ");

// Argument helpers; they throw UsageError.
double ParseDouble(const std::string& s, const char* what);
long long ParseInt(const std::string& s, const char* what);
// "WxH" (or "WXH"), each side 1 to 16384.
void ParseSize(const std::string& s, int& width, int& height);

// A CLI11 validator from a check that throws UsageError: its message is the
// validator's answer.
CLI::Validator Checked(std::function<void(const std::string&)> check);
// Validators for CLI11 options, with the tool's messages: an integer in
// [lo, hi], a number in [lo, hi] (bounds excluded where open), a size WxH.
CLI::Validator IntIn(long long lo, long long hi, const char* what, const char* invalid = "invalid ");
CLI::Validator NumberIn(double lo, bool lo_open, double hi, const char* what);
CLI::Validator Size();

// The tool's JSON documents keep their keys in the order written.
using Json = nlohmann::ordered_json;
// One line of JSON as the tool prints it: ", " and ": " between items, floats
// with 9 significant digits (NaN and infinities as null), strings escaped by
// nlohmann-json (bytes that are not UTF-8 become U+FFFD).
std::string Dump(const Json& j);

std::string FormatFloat(double v);  // %.9g, "nan"/"inf" become null in JSON

}  // namespace kestrane::tool

#define KESTRANE_TOOL_COMMAND(ident, name, synopsis, description, setup) \
  static const bool ident##_registered = ::kestrane::tool::RegisterCommand({name, synopsis, description, setup})
