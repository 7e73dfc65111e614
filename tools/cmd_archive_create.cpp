// archive-create: the program's own lump archive made from files, each lump
// named by the file name as given.
#include <string>
#include <vector>

#include "archives/wad.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kUsage =
    "archive-create OUT FILE... [--level none|fastest|default|max]\n"
    "  Makes the program's own archive OUT from the files, lumps named as given.";

int Run(const std::vector<std::string>& args) {
  std::string out;
  std::vector<std::string> files;
  TCompressionLevel level = clDefault;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--level") {
      if (i + 1 >= args.size()) throw UsageError{"--level needs a value"};
      const std::string& v = args[++i];
      if (v == "none") level = clNone;
      else if (v == "fastest") level = clFastest;
      else if (v == "default") level = clDefault;
      else if (v == "max") level = clMax;
      else throw UsageError{"invalid level: " + v};
    } else if (IsOption(a)) {
      throw UsageError{"unknown option " + a};
    } else if (out.empty()) {
      out = a;
    } else {
      files.push_back(a);
    }
  }
  if (out.empty() || files.empty()) throw UsageError{"OUT and at least one FILE expected"};
  CreateWadFile(out, files, 0, nullptr, level);
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(archive_create, "archive-create", kUsage, Run);

}  // namespace kestrane::tool
