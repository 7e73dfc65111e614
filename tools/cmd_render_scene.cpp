// kestrane-tool render-scene and map-import: scene files and game-WAD maps,
// drawn offscreen from a camera of the caller's or the map's player start, or
// imported and saved as scene files.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/scope_guard.h"
#include "platform/gl/egl_surface.h"
#include "scene/doom_map_import.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tools/offscreen_view.h"
#include "tools/scene_load.h"
#include "tools/tool.h"

namespace kestrane::tool {
namespace {

const char* const kSceneSynopsis =
    "render-scene SCENE [--size WxH] [--at X,Y,Z] [--turn PITCH,YAW] [--time S] [--frames N] [--no-things] -o OUT";
const char* const kSceneDescription =
    "SCENE is a scene file or ->ARCHIVE::ENTRY (an entry of the program's own archive, or a map of a\n"
    "game WAD, imported). Draws it offscreen with the viewer's device set-up (no floor added) and\n"
    "writes OUT by its extension, as render does. A map is drawn as the viewer shows it: with its\n"
    "sky and its things (those of the hardest skill in single play). Needs no display.";

// Reads count comma-separated numbers, and the last one runs to the end of the text: "1,2,3" with
// count 3 gives (1,2,3), while "0.5,1" with count 2 gives (0.5,1,0) because unused components stay
// 0.
D3DVECTOR ParseTriple(const std::string& text, int count, const char* what) {
  float v[3] = {0, 0, 0};
  size_t at = 0;
  for (int k = 0; k < count; ++k) {
    // Only the components before the last are cut at a comma, so extra commas end up inside the
    // last component, where ParseDouble rejects them.
    const size_t comma = k + 1 < count ? text.find(',', at) : text.size();
    if (comma == std::string::npos) throw UsageError{std::string("invalid ") + what + ": " + text};
    const double d = ParseDouble(text.substr(at, comma - at), what);
    // Each value must be finite and within 1e9 in magnitude before it is narrowed to float.
    if (!std::isfinite(d) || std::fabs(d) > 1e9) throw UsageError{std::string("invalid ") + what + ": " + text};
    v[k] = static_cast<float>(d);
    at = comma + 1;
  }
  if (text.find(',', at) != std::string::npos && at <= text.size())
    throw UsageError{std::string("invalid ") + what + ": " + text};
  return MakeVector(v[0], v[1], v[2]);
}

struct TSceneArgs {
  std::string out, size, at, turn;
  double time = 0;
  long long frames = 1;
  bool no_things = false;
};

int RunScene(const CLI::App& command, const TSceneArgs& a) {
  const std::vector<std::string> operands = Operands(command);
  // The operand and OUT are checked after the options are parsed, so a malformed --at or --turn is
  // reported first.
  if (operands.size() > 1) throw UsageError{"one scene only"};
  const std::string operand = operands.empty() ? std::string() : operands[0];
  const std::string& out = a.out;
  int width = 640, height = 480;
  if (!a.size.empty()) ParseSize(a.size, width, height);
  const double time = a.time;
  const long long frames = a.frames;
  const bool have_at = !a.at.empty(), have_turn = !a.turn.empty();
  // Without --at the camera starts at the origin, and without --turn it has zero rotation, unless
  // a map start replaces them below.
  D3DVECTOR at = have_at ? ParseTriple(a.at, 3, "position") : ZeroVector, turn = ZeroVector;
  if (have_turn) {
    const D3DVECTOR t = ParseTriple(a.turn, 2, "turn");
    // Only pitch and yaw come from --turn; the third rotation component is kept at zero.
    turn = MakeVector(t.x, t.y, 0);
  }
  if (operand.empty()) throw UsageError{"no scene given"};
  if (out.empty()) throw UsageError{"missing -o OUT"};

  double now = 0;
  // The scene reads its time through this override, which returns now; TScopeGuard clears it again
  // on every exit, including a throw.
  SetClockOverride([&now] { return now; });
  const TScopeGuard restore_clock{[] { SetClockOverride(nullptr); }};

  // The surface is created before the scene, which takes it by pointer, and before the viewer
  // device set-up that is applied to it.
  TEGLOffscreenSurface surface(width, height);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  scene.WantMapScenery = true;
  scene.ShowMapThings = !a.no_things;
  // LoadSceneOperand accepts a scene file or an "->ARCHIVE::ENTRY" operand.
  LoadSceneOperand(scene, operand);

  // A map of a game WAD: stand where its first player starts.
  TMapView view;
  // A map's start is looked up only when --at or --turn is missing, and it fills only the missing
  // one; a scene that is not a map keeps the origin and zero turn.
  if ((!have_at || !have_turn) && ImportedMapStart(scene, view)) {
    if (!have_at) at = view.position;
    if (!have_turn) turn = view.rotation;
  }
  scene.InitPosition(at);
  scene.InitRotation(turn);
  // RefreshView follows both Init calls, so the view uses the final position and rotation.
  scene.RefreshView();
  for (long long f = 0; f < frames; ++f) {
    // Frames are a fixed 1/60 s apart: with --time 2 and --frames 31, the last frame is drawn at
    // 2.5 s.
    now = time + static_cast<double>(f) / 60.0;
    scene.RenderFrame(0);
    surface.Flip();
  }
  // Every frame is drawn and flipped, but only the surface after the last one is written.
  WriteSurface(out, surface);
  return kExitOk;
}

int RunMapImport(const CLI::App& command, const std::string& out) {
  const std::vector<std::string> operands = Operands(command);
  if (operands.size() != 2) throw UsageError{"a WAD and a map name are needed"};
  if (out.empty()) throw UsageError{"missing -o SCENE.d3d"};
  // A scene with a null surface is only loaded and saved here, never drawn.
  TD3DScene scene(nullptr);
  scene.LoadFromWad(operands[0], operands[1]);
  scene.SaveToFile(out);
  return kExitOk;
}

RunFn SetupScene(CLI::App& command) {
  auto a = std::make_shared<TSceneArgs>();
  command.add_option("-o", a->out, "the picture")->type_name("OUT");
  command.add_option("--size", a->size, "picture size (default 640x480)")->type_name("WxH")->check(Size());
  command
      .add_option("--at", a->at,
                  "the camera's place in scene units; for a map, by default the first player-1\n"
                  "start (its x, y, 41 map units above the floor of its sector); else the origin")
      ->type_name("X,Y,Z")
      ->check(Checked([](const std::string& v) { ParseTriple(v, 3, "position"); }));
  command.add_option("--turn", a->turn, "the camera's turn in radians; for a map, by default the start's angle")
      ->type_name("PITCH,YAW")
      ->check(Checked([](const std::string& v) { ParseTriple(v, 2, "turn"); }));
  command.add_option("--time", a->time, "scene time of the first frame (default 0)")
      ->type_name("S")
      ->check(NumberIn(0, false, 1e9, "time"));
  command.add_option("--frames", a->frames, "renders N frames 1/60 s apart and writes the last")
      ->type_name("N")
      ->check(IntIn(1, 1000000, "frame count"));
  command.add_flag("--no-things", a->no_things, "leaves a map's things out");
  return [&command, a] { return RunScene(command, *a); };
}

RunFn SetupMapImport(CLI::App& command) {
  auto out = std::make_shared<std::string>();
  command.add_option("-o", *out, "the scene file written")->type_name("SCENE.d3d");
  return [&command, out] { return RunMapImport(command, *out); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(render_scene, "render-scene", kSceneSynopsis, kSceneDescription, SetupScene);
KESTRANE_TOOL_COMMAND(map_import, "map-import", "map-import WAD MAP -o SCENE.d3d",
                      "Imports the map of a game WAD into a new scene (as a scene loads a game WAD's map) and\n"
                      "saves it as a scene file.",
                      SetupMapImport);

}  // namespace kestrane::tool
