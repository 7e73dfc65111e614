/*
 * A command-line driver in which a registry, reached through Registry(), holds each Command added
 * by RegisterCommand, keyed by name. main turns every registered entry into a CLI11 subcommand and
 * calls its setup once to bind options, keeping the RunFn that setup returns. After parsing, it
 * runs only the chosen command's function. Usage errors, whether from CLI11, a validator or a
 * command, print the message and that command's help and return kExitUsage; other failures print
 * one line through Fail and return kExitError. Shared helpers collect operands, parse numbers and
 * sizes strictly, wrap those parsers as CLI11 validators and print JSON on one line.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

#include "core/exception.h"
#include "core/hooks.h"
#include "core/tr.h"
#include "core/version.h"
#include "images/picture_formats.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

// verbose is bound to both the top-level --verbose flag and each subcommand's flag, so either
// position sets the same bool that Fail reads.
struct TRegistry {
  std::map<std::string, Command> commands;
  bool verbose = false;
};

TRegistry& Registry() {
  // A function-local static is built on its first call, so RegisterCommand works whenever it runs,
  // even before main starts.
  static TRegistry r;
  return r;
}

constexpr const char* kSynopsis =
    "Usage: kestrane-tool [--verbose] COMMAND [ARGS...]\n"
    "       kestrane-tool --help | --version\n";
constexpr const char* kAbout =
    "Inspects, converts and renders Quake II models, pictures and archives.\n"
    "COMMAND --help shows one command's usage.\n";

// Every line of text indented by two spaces.
std::string Indented(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  // getline splits on '\n' and drops it, and each line gets one back, so "a\nb" without a final
  // newline still yields "  a\n  b\n"; empty text yields "".
  for (std::string line; std::getline(in, line);) out += "  " + line + "\n";
  return out;
}

// The help's layout: a command's synopsis (its continuation lines indented
// further), its description indented by two, then the options CLI11 lists,
// each with its value names and text in aligned columns. The overall help ends
// with the commands, one line each.
class TToolFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    std::string out = make_usage(app, name);
    // Only the top-level app has no parent: it gets the about text, while a command gets its own
    // description indented.
    if (app->get_parent() == nullptr)
      out += "\n" + std::string(kAbout);
    else
      out += Indented(app->get_description());
    out += make_groups(app, mode);
    out += make_subcommands(app, mode);
    return out;
  }
  std::string make_usage(const CLI::App* app, std::string) const override {
    if (app->get_parent() == nullptr) return kSynopsis;
    // at() throws on a name that is not in the registry; main adds subcommands only from registry
    // names, so each lookup matches.
    return Registry().commands.at(app->get_name()).synopsis + std::string("\n");
  }
  std::string make_option_opts(const CLI::Option* opt) const override {
    // Flags (type size 0) and options without a type name show nothing after their names; others
    // show their value name, such as " WxH".
    return opt->get_type_size() == 0 || opt->get_type_name().empty() ? "" : " " + opt->get_type_name();
  }
  // A command in the overall help: its synopsis.
  std::string make_subcommand(const CLI::App* sub) const override {
    return Indented(Registry().commands.at(sub->get_name()).synopsis);
  }
};

// Prints the message and the command's help on stderr: exit 2.
int UsageFailure(const std::string& message, const CLI::App& app) {
  // The help is that of the app passed in, so an error inside a command shows that command's help
  // and not the overall one.
  std::fprintf(stderr, "kestrane-tool: %s\n%s", message.c_str(), app.help().c_str());
  return kExitUsage;
}

}  // namespace

bool RegisterCommand(const Command& c) {
  // A second Command with the same name replaces the first.
  Registry().commands[c.name] = c;
  return true;
}

// One line: CR LF, CR and LF all become one space.
static std::string OneLine(std::string_view message) {
  std::string out;
  for (size_t i = 0; i < message.size(); ++i) {
    char ch = message[i];
    // Skipping the CR of a CR LF pair makes "a\r\nb" become "a b" rather than "a  b".
    if (ch == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;  // CR LF is one break
    out.push_back(ch == '\n' || ch == '\r' ? ' ' : ch);
  }
  return out;
}

int Fail(std::string_view message, std::string_view reason) {
  std::fprintf(stderr, "kestrane-tool: %s\n", OneLine(message).c_str());
  // The reason line appears only with --verbose and only when there is a reason.
  if (Registry().verbose && !reason.empty()) std::fprintf(stderr, "  reason: %s\n", OneLine(reason).c_str());
  return kExitError;
}

int FailException(const std::exception& e) {
  // Only the program's own Exception carries a Reason; any other std::exception reaches Fail with
  // an empty reason, which is then not printed.
  const auto* own = dynamic_cast<const Exception*>(&e);
  // A message raised untranslated (a table text with no format) is translated here.
  return Fail(kestrane::Tr(e.what()), own ? own->Reason() : std::string());
}

std::vector<std::string> Operands(const CLI::App& command, const std::string& unknown_option) {
  // remaining() holds the words CLI11 did not consume, which subcommands allow as extras; any of
  // them that looks like an option is rejected with the caller's prefix.
  std::vector<std::string> operands = command.remaining();
  for (const std::string& a : operands)
    if (IsOption(a)) throw UsageError{unknown_option + a};
  return operands;
}

double ParseDouble(const std::string& s, const char* what) {
  char* end = nullptr;
  // errno is cleared first so that an ERANGE left by an earlier call is not taken for this one.
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  // Rejects an empty string, trailing text ("1.5x") and out-of-range values; strtod still accepts
  // forms such as "nan", so callers that need bounds check them afterwards.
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
  // The first 'x' or 'X' splits the text: "640x480" gives 640 by 480, and "640x" fails because its
  // height is empty.
  const size_t x = v.find_first_of("xX");
  if (x == std::string::npos) throw UsageError{"invalid size: " + v};
  const long long w = ParseInt(v.substr(0, x), "width"), h = ParseInt(v.substr(x + 1), "height");
  // Each side must lie in 1..16384, so both values fit in int before the casts.
  if (w < 1 || h < 1 || w > 16384 || h > 16384) throw UsageError{"invalid size: " + v};
  width = static_cast<int>(w);
  height = static_cast<int>(h);
}

CLI::Validator Checked(std::function<void(const std::string&)> check) {
  return CLI::Validator(
      [check](std::string& s) -> std::string {
        try {
          check(s);
          return {};
        } catch (const UsageError& e) {
          return e.message;
        }
      },
      "");
}

CLI::Validator IntIn(long long lo, long long hi, const char* what, const char* invalid) {
  const std::string w = what, bad = invalid;
  return Checked([=](const std::string& s) {
    const long long v = ParseInt(s, w.c_str());
    // The message starts with the caller's invalid prefix: IntIn(1, 1000000, "frame count") given
    // "0" reports that prefix followed by "frame count: 0".
    if (v < lo || v > hi) throw UsageError{bad + w + ": " + s};
  });
}

CLI::Validator NumberIn(double lo, bool lo_open, double hi, const char* what) {
  const std::string w = what;
  return Checked([=](const std::string& s) {
    const double v = ParseDouble(s, w.c_str());
    // The test is written as a negation so that NaN, which fails every comparison, is rejected;
    // lo_open makes the lower bound strict, as --fps needs to keep the value above 0.
    if (!(lo_open ? v > lo : v >= lo) || v > hi) throw UsageError{"invalid " + w + ": " + s};
  });
}

CLI::Validator Size() {
  return Checked([](const std::string& s) {
    int w, h;
    ParseSize(s, w, h);
  });
}

std::string FormatFloat(double v) {
  // JSON has no NaN or infinity, so any non-finite value is printed as null.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // %.9g keeps up to nine significant digits: 1.0/3 prints as "0.333333333", and 2.0 prints as
  // "2".
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

static void DumpTo(const Json& j, std::string& out) {
  switch (j.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        // A key is escaped by dumping it as a JSON string; invalid UTF-8 is replaced instead of
        // throwing.
        out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ": ";
        DumpTo(it.value(), out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& v : j) {
        if (!first) out += ", ";
        first = false;
        DumpTo(v, out);
      }
      out += ']';
      break;
    }
    // Floats go through FormatFloat; integers, strings, booleans and null use the library's own
    // compact dump.
    case Json::value_t::number_float: out += FormatFloat(j.get<double>()); break;
    default: out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::string Dump(const Json& j) {
  std::string out;
  // The result is a single line with ", " and ": " separators, whatever the nesting depth.
  DumpTo(j, out);
  return out;
}

}  // namespace kestrane::tool

int main(int argc, char** argv) {
  using namespace kestrane::tool;
  TRegistry& registry = Registry();
  // What the engine logs (a scene frame that failed) carries the tool's name.
  kestrane::SetLogSink([](const std::string& text) { std::fprintf(stderr, "kestrane-tool: %s\n", text.c_str()); });
  CLI::App app("", "kestrane-tool");
  auto formatter = std::make_shared<TToolFormatter>();
  // Column width sets where option descriptions start in the help.
  formatter->column_width(26);
  app.formatter(formatter);
  app.set_help_flag("-h,--help", "this help");
  bool version = false;
  app.add_flag("--version", version, "the program's version");
  const char* const kVerbose = "after a failure, the reason beside the message (\"  reason: ...\")";
  app.add_flag("--verbose", registry.verbose, kVerbose);
  app.require_subcommand(0, 1);  // one command; a later operand of the same name is an operand
  std::map<std::string, RunFn> runs;
  // Each registered command gets a subcommand, owned by app, and its setup runs now; the returned
  // RunFn may hold a reference to that subcommand, which stays valid while app lives.
  for (auto& [name, c] : registry.commands) {
    CLI::App* sub = app.add_subcommand(name, c.description);
    sub->group("Commands");
    sub->set_help_flag("-h,--help", "this help");
    sub->add_flag("--verbose", registry.verbose, kVerbose);
    sub->allow_extras();  // the operands, see Operands()
    runs[name] = c.setup(*sub);
  }

  // With no arguments at all, the overall help goes to stderr as a usage failure.
  if (argc < 2) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  // A first word that is neither an option nor a command.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--verbose") continue;
    if (!IsOption(a) && !registry.commands.count(a)) {
      std::fprintf(stderr, "kestrane-tool: unknown command '%s'\n%s", a.c_str(), app.help().c_str());
      return kExitUsage;
    }
    break;
  }
  try {
    // Validator messages from Checked arrive here as ParseError, so they too print the chosen
    // command's help.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // For "COMMAND --help", app.help() shows that command's help, per the note; the text goes to
    // stdout with exit 0.
    std::fputs(app.help().c_str(), stdout);  // the chosen command's help, if one was named
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    const auto chosen = app.get_subcommands();
    return UsageFailure(e.what(), chosen.empty() ? app : *chosen.front());
  } catch (const UsageError& e) {
    const auto chosen = app.get_subcommands();
    return UsageFailure(e.message, chosen.empty() ? app : *chosen.front());
  }
  // --version is checked after a successful parse and wins over any command given with it.
  if (version) {
    std::printf("kestrane-tool %s\n", KESTRANE_VERSION);
    return kExitOk;
  }
  const auto chosen = app.get_subcommands();
  if (chosen.empty()) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  CLI::App& command = *chosen.front();
  // Once, before any command: a skin or texture look-up asks the registry which
  // extensions are pictures, and it must see every format, not just BMP.
  kestrane::RegisterPictureFormats();
  try {
    // runs holds an entry for every subcommand name, so at() finds the chosen one.
    return runs.at(command.get_name())();
  } catch (const UsageError& e) {
    return UsageFailure(e.message, command);
  } catch (const std::bad_alloc&) {
    // bad_alloc is caught before std::exception, which it also derives from, so it gets a fixed
    // message instead of its what() text.
    return Fail("Out of memory");
  } catch (const std::exception& e) {
    return FailException(e);
  }
}
