// archive-create: the program's own lump archive made from files, each lump
// named by the file name as given.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archives/wad.h"
#include "core/paths.h"
#include "tools/progress.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kSynopsis = "archive-create OUT FILE... [--level none|fastest|default|max]";
constexpr const char* kDescription =
    "Makes the program's own archive OUT from the files, lumps named as given.\n"
    "On a terminal a progress bar (files, bytes, rate) is drawn on stderr.";

struct TArgs {
  std::string level = "default";
};

int Run(const CLI::App& command, const TArgs& a) {
  const std::vector<std::string> operands = Operands(command);
  const TCompressionLevel level = a.level == "none"      ? clNone
                                  : a.level == "fastest" ? clFastest
                                  : a.level == "max"     ? clMax
                                                         : clDefault;
  const std::string out = operands.empty() ? std::string() : operands[0];
  const std::vector<std::string> files(operands.begin() + (operands.empty() ? 0 : 1), operands.end());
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

RunFn Setup(CLI::App& command) {
  auto a = std::make_shared<TArgs>();
  command.add_option("--level", a->level, "zlib compression of every lump and the directory (default: default)")
      ->type_name("L")
      ->check(Checked([](const std::string& v) {
        if (v != "none" && v != "fastest" && v != "default" && v != "max") throw UsageError{"invalid level: " + v};
      }));
  return [&command, a] { return Run(command, *a); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(archive_create, "archive-create", kSynopsis, kDescription, Setup);

}  // namespace kestrane::tool
