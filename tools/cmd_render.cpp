// kestrane-tool render: the viewer's scene drawn offscreen (no display), one
// picture or a numbered sequence of frames.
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

const char* const kSynopsis =
    "render MODEL [SKIN] -o OUT [--size WxH] [--time SECONDS] [--movement NAME] [--no-floor]\n"
    "       [--frames N] [--fps F]";
// PNG first: render writes it itself, the others through the picture registry.
std::string Description() {
  // The format list comes from WritableFormatList at run time, so the description is built by a
  // function rather than held as a constant.
  return "Builds the viewer's scene (its default actor and floor records, the camera at the origin\n"
         "with zero rotation, the floor under the model) and writes OUT by its extension (" +
         WritableFormatList({"PNG", "BMP", "PPM", "TGA", "M8", "JPG", "PCX", "WZ1", "WZ2", "BMZ"}, "BMP") +
         "). Needs no display. Without SKIN the skin is found\n"
         "as the viewer finds it (the MD2's skin names, then pictures named after the model); a SKIN\n"
         "that cannot be read is an error.";
}

// OUT split around its one "%[0][width]d"; "%%" stands for "%". No number:
// nothing. More than one number is a usage error.
struct TNumberedName {
  std::string before, after;
  bool zero = false;
  int width = 0;
  // Digits are padded on the left to width with '0' or ' ': with before "frame_", zero set, width
  // 4 and after ".png", For(7) gives "frame_0007.png"; a number wider than width is kept whole, so
  // For(12345) gives "frame_12345.png".
  std::string For(long long n) const {
    std::string digits = std::to_string(n);
    // The size is cast to int so the comparison with width is not unsigned.
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), zero ? '0' : ' ');
    return before + digits + after;
  }
};

// One pass copies characters into before until the single number spec, then into after:
// "a%%b_%03d.png" gives before "a%b_", zero true, width 3 and after ".png".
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
      // Setting i to j lets the loop's ++i resume just after the 'd'.
      i = j;
    } else {
      *part += '%';  // a lone "%" is part of the name
    }
  }
  // With no number in OUT, Run writes one picture after its last frame.
  if (!found) return std::nullopt;
  return n;
}

struct TArgs {
  std::string out, size, movement;
  // Defaults are time 0 and 60 frames per second, so the frames default to 1/60 s apart.
  double time = 0, fps = 60;
  long long frames = 1;
  bool no_floor = false;
};

int Run(const CLI::App& command, const TArgs& a) {
  const std::vector<std::string> positional = Operands(command);
  TViewRequest req;
  // An empty --size leaves TViewRequest's own default size in place.
  if (!a.size.empty()) ParseSize(a.size, req.width, req.height);
  req.movement = a.movement;
  if (a.no_floor) req.floor = false;
  const std::string& out = a.out;
  const double time = a.time, fps = a.fps;
  const long long frames = a.frames;
  // Operands are checked after --size is parsed, so an invalid size is reported first.
  if (positional.empty() || positional.size() > 2) throw UsageError{"expected MODEL [SKIN]"};
  if (out.empty()) throw UsageError{"missing -o OUT"};
  req.model = positional[0];
  // OUT is parsed before the view is built, so a second frame number fails as a usage error before
  // any drawing.
  const std::optional<TNumberedName> numbered = ParseNumberedName(out);
  if (positional.size() > 1) {
    req.skin = positional[1];
    // A skin the scene cannot read would only show as a white model: say why.
    LoadPicture(ResolvePath(req.skin));
  } else {
    // Without SKIN, DefaultSkin picks the skin the way the viewer does; DefaultSkin also serves
    // the thumbnail command.
    req.skin = DefaultSkin(req.model);
  }

  TOffscreenView view(req);
  TProgressBar bar("frames", frames);
  for (long long f = 0; f < frames; ++f) {
    // Frame f is drawn at time + f / fps: with --time 1 and --fps 30, frame 3 is drawn at 1.1 s.
    view.Draw(time + static_cast<double>(f) / fps);
    if (numbered) WriteSurface(numbered->For(f), view.Surface());
    // The progress bar moves only when there is more than one frame, so a single picture prints no
    // progress.
    if (frames > 1) bar.Update(f + 1);
  }
  if (frames > 1) bar.Finish();
  // Without a number in OUT, only the surface left after the final frame is written.
  if (!numbered) WriteSurface(out, view.Surface());
  return kExitOk;
}

RunFn Setup(CLI::App& command) {
  command.description(Description());
  // TArgs sits in a shared_ptr so that CLI11 can fill it while parsing and the returned closure
  // can read it later.
  auto a = std::make_shared<TArgs>();
  command.add_option("-o", a->out, "the picture, or the frames' pattern (see --frames)")->type_name("OUT");
  command.add_option("--size", a->size, "picture size (default 640x480)")->type_name("WxH")->check(Size());
  command.add_option("--time", a->time, "scene time of the first frame (default 0)")
      ->type_name("SECONDS")
      ->check(NumberIn(0, false, 1e9, "time"));
  command.add_option("--movement", a->movement, "the model's movement, as chosen in the viewer")->type_name("NAME");
  command.add_flag("--no-floor", a->no_floor, "hides the floor");
  command
      .add_option("--frames", a->frames,
                  "renders N frames, the scene time advancing 1/F s each. When OUT holds a\n"
                  "number (frame_%04d.png: %d with an optional 0 and width; %% is a %) every\n"
                  "frame is written, numbered from 0; otherwise only the last")
      ->type_name("N")
      ->check(IntIn(1, 1000000, "frame count"));
  command.add_option("--fps", a->fps, "frames per second of scene time for --frames (default 60)")
      ->type_name("F")
      ->check(NumberIn(0, true, 1e6, "frames per second"));
  return [&command, a] { return Run(command, *a); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(render, "render", kSynopsis, "", Setup);

}  // namespace kestrane::tool
