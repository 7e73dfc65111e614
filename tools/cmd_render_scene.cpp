// kestrane-tool render-scene and map-import: scene files and game-WAD maps,
// drawn offscreen from a camera of the caller's or the map's player start, or
// imported and saved as scene files.
#if defined(HAVE_KESTRANE_PLATFORM_GL) && defined(HAVE_KESTRANE_SCENE)
#include <cmath>
#include <string>
#include <vector>

#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "platform/gl/egl_surface.h"
#ifdef HAVE_KESTRANE_IMAGES
#include "images/picture_formats.h"
#endif
#include "scene/doom_map_import.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tools/offscreen_view.h"
#include "tools/scene_load.h"
#include "tools/tool.h"

namespace kestrane::tool {
namespace {

const char* const kSceneUsage =
    "render-scene SCENE [--size WxH] [--at X,Y,Z] [--turn PITCH,YAW] [--time S] [--frames N] -o OUT\n"
    "  SCENE is a scene file or ->ARCHIVE::ENTRY (an entry of the program's own archive, or a map of a\n"
    "  game WAD, imported). Draws it offscreen with the viewer's device set-up (no floor added) and\n"
    "  writes OUT by its extension, as render does. Needs no display.\n"
    "  -o OUT           the picture\n"
    "  --size WxH       picture size (default 640x480)\n"
    "  --at X,Y,Z       the camera's place in scene units; for a map, by default the first player-1\n"
    "                   start (its x, y, 41 map units above the floor of its sector); else the origin\n"
    "  --turn PITCH,YAW the camera's turn in radians; for a map, by default the start's angle\n"
    "  --time S         scene time of the first frame (default 0)\n"
    "  --frames N       renders N frames 1/60 s apart and writes the last";

D3DVECTOR ParseTriple(const std::string& text, int count, const char* what) {
  float v[3] = {0, 0, 0};
  size_t at = 0;
  for (int k = 0; k < count; ++k) {
    const size_t comma = k + 1 < count ? text.find(',', at) : text.size();
    if (comma == std::string::npos) throw UsageError{std::string("invalid ") + what + ": " + text};
    const double d = ParseDouble(text.substr(at, comma - at), what);
    if (!std::isfinite(d) || std::fabs(d) > 1e9) throw UsageError{std::string("invalid ") + what + ": " + text};
    v[k] = static_cast<float>(d);
    at = comma + 1;
  }
  if (text.find(',', at) != std::string::npos && at <= text.size())
    throw UsageError{std::string("invalid ") + what + ": " + text};
  return MakeVector(v[0], v[1], v[2]);
}

int RunScene(const std::vector<std::string>& args) {
  std::string operand, out;
  int width = 640, height = 480;
  double time = 0;
  long long frames = 1;
  bool have_at = false, have_turn = false;
  D3DVECTOR at = ZeroVector, turn = ZeroVector;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{std::string("missing value for ") + what};
      return args[++i];
    };
    if (a == "-o") {
      out = value("-o");
    } else if (a == "--size") {
      ParseSize(value("--size"), width, height);
    } else if (a == "--at") {
      at = ParseTriple(value("--at"), 3, "position");
      have_at = true;
    } else if (a == "--turn") {
      const D3DVECTOR t = ParseTriple(value("--turn"), 2, "turn");
      turn = MakeVector(t.x, t.y, 0);
      have_turn = true;
    } else if (a == "--time") {
      time = ParseDouble(value("--time"), "time");
      if (!(time >= 0) || time > 1e9) throw UsageError{"invalid time: " + args[i]};
    } else if (a == "--frames") {
      frames = ParseInt(value("--frames"), "frame count");
      if (frames < 1 || frames > 1000000) throw UsageError{"invalid frame count: " + args[i]};
    } else if (IsOption(a)) {
      throw UsageError{"unknown option " + a};
    } else if (operand.empty()) {
      operand = a;
    } else {
      throw UsageError{"one scene only"};
    }
  }
  if (operand.empty()) throw UsageError{"no scene given"};
  if (out.empty()) throw UsageError{"missing -o OUT"};

#ifdef HAVE_KESTRANE_IMAGES
  RegisterPictureFormats();
#endif
  double now = 0;
  SetClockOverride([&now] { return now; });
  struct TRestoreClock {
    ~TRestoreClock() { SetClockOverride(nullptr); }
  } restore_clock;

  TEGLOffscreenSurface surface(width, height);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  LoadSceneOperand(scene, operand);

  // A map of a game WAD: stand where its first player starts.
  TMapView view;
  std::string container, entry;
  if ((!have_at || !have_turn) && SplitEntryReference(operand, container, entry) && FileExists(container)) {
    const int kind = DetectWadKind(container);
    if (kind >= 0 && kind <= 5 && MapPlayerView(container, entry, kMapImportScale, view)) {
      if (!have_at) at = view.position;
      if (!have_turn) turn = view.rotation;
    }
  }
  scene.InitPosition(at);
  scene.InitRotation(turn);
  scene.RefreshView();
  for (long long f = 0; f < frames; ++f) {
    now = time + static_cast<double>(f) / 60.0;
    scene.RenderFrame(0);
    surface.Flip();
  }
  WriteSurface(out, surface);
  return kExitOk;
}

int RunMapImport(const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) throw UsageError{"missing value for -o"};
      out = args[++i];
    } else if (IsOption(args[i])) {
      throw UsageError{"unknown option " + args[i]};
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.size() != 2) throw UsageError{"a WAD and a map name are needed"};
  if (out.empty()) throw UsageError{"missing -o SCENE.d3d"};
  TD3DScene scene(nullptr);
  scene.LoadFromWad(operands[0], operands[1]);
  scene.SaveToFile(out);
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(render_scene, "render-scene", kSceneUsage, RunScene);
KESTRANE_TOOL_COMMAND(map_import, "map-import",
                      "map-import WAD MAP -o SCENE.d3d\n"
                      "  Imports the map of a game WAD into a new scene (as a scene loads a game WAD's map) and\n"
                      "  saves it as a scene file.\n"
                      "  -o SCENE.d3d     the scene file written",
                      RunMapImport);

}  // namespace kestrane::tool
#endif
