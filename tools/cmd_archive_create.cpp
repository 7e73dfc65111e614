// archive-create: the program's own lump archive made from files, each lump
// named by the file name as given.
#include <filesystem>
#include <string>
#include <vector>

#include "archives/wad.h"
#include "core/paths.h"
#include "tools/progress.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kUsage =
    "archive-create OUT FILE... [--level none|fastest|default|max]\n"
    "  Makes the program's own archive OUT from the files, lumps named as given.\n"
    "  --level L   zlib compression of every lump and the directory (default: default)\n"
    "  On a terminal a progress bar (files, bytes, rate) is drawn on stderr.";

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
  // On a terminal, a bar: each file is read (running percentages), then
  // compressed and stored (a finished event at 100); the directory's blob
  // comes last.
  std::vector<int64_t> sizes;
  int64_t total = 0;
  for (const std::string& f : files) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(ResolvePath(f), ec);
    sizes.push_back(ec ? 0 : static_cast<int64_t>(n));
    total += sizes.back();
  }
  TProgressBar bar("files", static_cast<int64_t>(files.size()), total);
  TZProgressEvent progress;
  // Every blob gets its own copy of the handler: the counts live out here.
  size_t done = 0;
  int64_t done_bytes = 0;
  if (bar.Enabled()) {
    progress = [&](TBinary*, TZProgressStage stage, uint8_t percent) {
      if (done >= files.size()) return;
      if (stage == zpsFinished && percent == 100) {
        done_bytes += sizes[done++];
        bar.Update(static_cast<int64_t>(done), done_bytes);
      } else if (stage == zpsRunning) {
        bar.Update(static_cast<int64_t>(done), done_bytes + sizes[done] * percent / 100);
      }
    };
  }
  CreateWadFile(out, files, 0, progress, level);
  bar.Finish();
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(archive_create, "archive-create", kUsage, Run);

}  // namespace kestrane::tool
