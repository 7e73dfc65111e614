// kestrane-tool thumbnail: a square PNG of a model for file managers (the
// freedesktop thumbnailer's Exec line), its skin found by itself.
#include <cstdint>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/paths.h"
#include "models/skin_lookup.h"
#include "tools/offscreen_view.h"
#include "tools/tool.h"

namespace kestrane::tool {
namespace {

int Run(const CLI::App& command) {
  const std::vector<std::string> args = Operands(command);
  if (args.size() != 3) throw UsageError{"MODEL OUT SIZE expected"};
  const long long size = ParseInt(args[2], "size");
  if (size < 1 || size > 4096) throw UsageError{"invalid size: " + args[2]};
  TViewRequest req;
  req.model = args[0];
  req.skin = DefaultSkin(req.model);
  req.width = req.height = static_cast<int>(size);
  req.floor = false;
  req.framed = true;
  // The background is what two frames on black and on white do not share:
  // exact, whatever colours the model has (it is drawn without blending).
  std::vector<uint8_t> on_black, on_white;
  auto draw = [&] {
    TOffscreenView view(req);
    view.Draw(0, 0x000000);
    on_black = view.Surface().ReadPixels();
    view.Draw(0, 0xFFFFFF);
    on_white = view.Surface().ReadPixels();
  };
  try {
    draw();
  } catch (const Exception&) {
    // A skin found beside the model that cannot be drawn: a file manager is
    // better served by the bare model than by no thumbnail.
    if (req.skin.empty()) throw;
    req.skin.clear();
    draw();
  }
  for (size_t i = 0; i + 3 < on_black.size(); i += 4) {
    const bool model =
        on_black[i] == on_white[i] && on_black[i + 1] == on_white[i + 1] && on_black[i + 2] == on_white[i + 2];
    on_black[i + 3] = model ? 255 : 0;
  }
  WriteRgbaPng(args[1], req.width, req.height, on_black);
  return kExitOk;
}

RunFn Setup(CLI::App& command) {
  return [&command] { return Run(command); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(thumbnail, "thumbnail", "thumbnail MODEL OUT SIZE",
                      "Writes OUT as a SIZE x SIZE PNG (whatever its name) of the model's first frame, its skin\n"
                      "found as the viewer finds it, framed as the viewer's Fit frames it (the model fills most of\n"
                      "the square) on a transparent background, no floor. Needs no display. No options.",
                      Setup);

}  // namespace kestrane::tool
