// kestrane-tool render: the viewer's scene drawn offscreen (no display), one
// picture or a numbered sequence of frames.
#if defined(HAVE_KESTRANE_PLATFORM_GL) && defined(HAVE_KESTRANE_SCENE)
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "models/skin_lookup.h"
#include "tools/offscreen_view.h"
#include "tools/picture_io.h"
#include "tools/progress.h"
#include "tools/tool.h"

namespace kestrane::tool {
namespace {

const char* const kUsage =
    "render MODEL [SKIN] -o OUT [--size WxH] [--time SECONDS] [--movement NAME] [--no-floor]\n"
    "       [--frames N] [--fps F]\n"
    "  Builds the viewer's scene (its default actor and floor records, the camera at the origin\n"
    "  with zero rotation, the floor under the model) and writes OUT by its extension (PNG, BMP,\n"
    "  PPM, TGA, M8, JPG, PCX, WZ1, WZ2, BMZ). Needs no display. Without SKIN the skin is found\n"
    "  as the viewer finds it (the MD2's skin names, then pictures named after the model); a SKIN\n"
    "  that cannot be read is an error.\n"
    "  -o OUT           the picture, or the frames' pattern (see --frames)\n"
    "  --size WxH       picture size (default 640x480)\n"
    "  --time SECONDS   scene time of the first frame (default 0)\n"
    "  --movement NAME  the model's movement, as chosen in the viewer\n"
    "  --no-floor       hides the floor\n"
    "  --frames N       renders N frames, the scene time advancing 1/F s each. When OUT holds a\n"
    "                   number (frame_%04d.png: %d with an optional 0 and width; %% is a %) every\n"
    "                   frame is written, numbered from 0; otherwise only the last\n"
    "  --fps F          frames per second of scene time for --frames (default 60)";

// OUT split around its one "%[0][width]d"; "%%" stands for "%". No number:
// nothing. More than one number is a usage error.
struct TNumberedName {
  std::string before, after;
  bool zero = false;
  int width = 0;
  std::string For(long long n) const {
    std::string digits = std::to_string(n);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), zero ? '0' : ' ');
    return before + digits + after;
  }
};

std::optional<TNumberedName> ParseNumberedName(const std::string& out) {
  TNumberedName n;
  bool found = false;
  std::string* part = &n.before;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '%') {
      *part += out[i];
      continue;
    }
    if (i + 1 < out.size() && out[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool zero = j < out.size() && out[j] == '0';
    if (zero) ++j;
    int width = 0;
    while (j < out.size() && out[j] >= '0' && out[j] <= '9' && width < 100) width = width * 10 + (out[j++] - '0');
    if (j < out.size() && out[j] == 'd') {
      if (found) throw UsageError{"OUT holds more than one frame number: " + out};
      found = true;
      n.zero = zero;
      n.width = width;
      part = &n.after;
      i = j;
    } else {
      *part += '%';  // a lone "%" is part of the name
    }
  }
  if (!found) return std::nullopt;
  return n;
}

int Run(const std::vector<std::string>& args) {
  TViewRequest req;
  std::string out;
  double time = 0, fps = 60;
  long long frames = 1;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{std::string("missing value for ") + what};
      return args[++i];
    };
    if (a == "-o") {
      out = value("-o");
    } else if (a == "--size") {
      ParseSize(value("--size"), req.width, req.height);
    } else if (a == "--time") {
      time = ParseDouble(value("--time"), "time");
      if (!(time >= 0) || time > 1e9) throw UsageError{"invalid time: " + args[i]};
    } else if (a == "--movement") {
      req.movement = value("--movement");
    } else if (a == "--no-floor") {
      req.floor = false;
    } else if (a == "--frames") {
      frames = ParseInt(value("--frames"), "frame count");
      if (frames < 1 || frames > 1000000) throw UsageError{"invalid frame count: " + args[i]};
    } else if (a == "--fps") {
      fps = ParseDouble(value("--fps"), "frames per second");
      if (!(fps > 0) || fps > 1e6) throw UsageError{"invalid frames per second: " + args[i]};
    } else if (IsOption(a)) {
      throw UsageError{"unknown option " + a};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) throw UsageError{"expected MODEL [SKIN]"};
  if (out.empty()) throw UsageError{"missing -o OUT"};
  req.model = positional[0];
  const std::optional<TNumberedName> numbered = ParseNumberedName(out);
  if (positional.size() > 1) {
    req.skin = positional[1];
    // A skin the scene cannot read would only show as a white model: say why.
    LoadPicture(ResolvePath(req.skin));
  } else {
    req.skin = FindModelSkin(ResolvePath(req.model));
  }

  TOffscreenView view(req);
  TProgressBar bar("frames", frames);
  for (long long f = 0; f < frames; ++f) {
    view.Draw(time + static_cast<double>(f) / fps);
    if (numbered) WriteSurface(numbered->For(f), view.Surface());
    if (frames > 1) bar.Update(f + 1);
  }
  if (frames > 1) bar.Finish();
  if (!numbered) WriteSurface(out, view.Surface());
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(render, "render", kUsage, Run);

}  // namespace kestrane::tool
#endif
