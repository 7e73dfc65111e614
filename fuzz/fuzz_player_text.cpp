// The text files beside a player model: animation.cfg and .skin files, any
// bytes, within their line limits; then an assembled player whose files are
// these bytes (as animation.cfg) beside three copies of the first half.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/fuzz_model_checks.h"
#include "models/model_player.h"

namespace {

class TBytesSource : public kestrane::TFileSource {
 public:
  std::map<std::string, std::string> Files;
  std::unique_ptr<kestrane::TStream> Open(std::string_view name) override {
    auto it = Files.find(std::string(name));
    if (it == Files.end()) return nullptr;
    return std::make_unique<kestrane::TMemoryStream>(std::vector<uint8_t>(it->second.begin(), it->second.end()));
  }
  std::string Locate(std::string_view name) override { return Files.count(std::string(name)) ? std::string(name) : ""; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrane::fuzzing::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto animations = kestrane::ParseAnimationConfig(text);
  Check(animations.size() <= 64);
  for (const auto& a : animations) Check(a.First >= 0 && a.Count >= 0 && a.Fps >= 0);
  Check(kestrane::ParseSkinFile(text).size() <= 256);

  // A player whose parts are the first half of the input and whose
  // animation.cfg is the second.
  TBytesSource source;
  const size_t half = size / 2;
  const std::string part(text.substr(0, half));
  source.Files = {
      {"lower.md3", part}, {"upper.md3", part}, {"head.md3", part}, {"animation.cfg", std::string(text.substr(half))}};
  kestrane::TModelPlayer player("player", source, "");
  kestrane::fuzzing::CheckModel(player, data, size);
  return 0;
}
