// kestrane-tool render: the viewer's scene drawn offscreen (no display).
#if defined(HAVE_KESTRANE_PLATFORM_GL) && defined(HAVE_KESTRANE_SCENE)
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "models/model.h"
#include "models/model_factory.h"
#include "platform/gl/egl_surface.h"
#ifdef HAVE_KESTRANE_IMAGES
#include "images/picture_formats.h"
#endif
#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "scene/doom_map_import.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tools/scene_load.h"
#include "tools/tool.h"

namespace kestrane::tool {
namespace {

const char* const kUsage =
    "render MODEL [SKIN] [--size WxH] [--time SECONDS] [--movement NAME] [--no-floor] [--frames N] -o OUT\n"
    "  Builds the viewer's scene (the default actor record and floor record of the viewer, the camera at\n"
    "  the origin with zero rotation, the floor height under the model as the viewer computes it), sets\n"
    "  the movement if named, renders one frame at scene time SECONDS (default 0) at WxH (default 640x480)\n"
    "  and writes OUT by its extension (BMP, PPM, TGA, M8, and PNG through libpng). Needs no display. With\n"
    "  --frames N it renders N frames, the scene time advancing 1/60 s each, and writes the last (for\n"
    "  measuring).";

void WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw EFCreateError(Format("Cannot create file \"%s\". %s", path.c_str(), std::strerror(errno)));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw EWriteError("Stream write error");
  }
  png_init_io(png, f);
  // The picture is written once and read by people: speed over size.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows are RGBA; the alpha byte is dropped
  for (int y = 0; y < h; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * w * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) throw EWriteError("Stream write error");
}

void WritePicture(const std::string& path, TEGLOffscreenSurface& surface) {
  const std::string ext = UpperCase(ExtractFileExt(path));
  if (ext == ".PNG") {
    WritePng(path, surface.SurfaceWidth(), surface.SurfaceHeight(), surface.ReadPixels());
    return;
  }
  TBitmap bmp;
  surface.CopySurface(bmp);
  if (ext == ".BMP") {
    bmp.SaveToFile(path);
    return;
  }
  if (ext == ".PPM" || ext == ".TGA" || ext == ".M8") {
    std::unique_ptr<TGraphic> g = TPicture::CreateGraphic(ext);
    if (!g) throw Exception(Format("No picture class for %s in this build", ext.c_str()));
    g->Assign(bmp);
    g->SaveToFile(path);
    return;
  }
  throw UsageError{"unsupported output format: " + path + " (BMP, PPM, TGA, M8 or PNG)"};
}

// What the viewer's movement selector does to the record: the chosen
// movement's frames, the time per frame kept.
void ApplyMovement(TD3DActorInfo& info, const std::string& model_file, const std::string& movement) {
  auto path = FindPath(model_file);
  if (!path) throw EFOpenError(Format("Cannot open file \"%s\". %s", model_file.c_str(), "No such file or directory"));
  TFileStream stream(*path, fmOpenRead | fmShareDenyWrite);
  std::unique_ptr<TModel> model = CreateModelForFile(*path, &stream);
  int i = model->MovementIndex(movement);
  if (i < 0) {
    std::string names;
    for (int k = 0; k < model->Movements.Count(); ++k) names += (k ? ", " : "") + model->Movements.Name(k);
    throw Exception("no movement '" + movement + "' in the model (it has: " + names + ")");
  }
  const int s = model->MovementStartFrame(i), e = model->MovementEndFrame(i);
  if (info.AnimStart < info.AnimEnd)
    info.AnimDuration = static_cast<float>(static_cast<long double>(e - s) * info.AnimDuration /
                                           (info.AnimEnd - info.AnimStart));
  else
    info.AnimDuration = static_cast<float>((e - s) / 5.0L);
  info.AnimStart = static_cast<uint16_t>(s);
  info.AnimEnd = static_cast<uint16_t>(e);
}

int Run(const std::vector<std::string>& args) {
  std::string model_file, skin, out, movement;
  int width = 640, height = 480;
  double time = 0;
  long long frames = 1;
  bool floor = true;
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
      const std::string& v = value("--size");
      size_t x = v.find_first_of("xX");
      if (x == std::string::npos) throw UsageError{"invalid size: " + v};
      long long w = ParseInt(v.substr(0, x), "width"), h = ParseInt(v.substr(x + 1), "height");
      if (w < 1 || h < 1 || w > 16384 || h > 16384) throw UsageError{"invalid size: " + v};
      width = static_cast<int>(w);
      height = static_cast<int>(h);
    } else if (a == "--time") {
      time = ParseDouble(value("--time"), "time");
      if (!(time >= 0) || time > 1e9) throw UsageError{"invalid time: " + args[i]};
    } else if (a == "--movement") {
      movement = value("--movement");
    } else if (a == "--no-floor") {
      floor = false;
    } else if (a == "--frames") {
      frames = ParseInt(value("--frames"), "frame count");
      if (frames < 1 || frames > 1000000) throw UsageError{"invalid frame count: " + args[i]};
    } else if (IsOption(a)) {
      throw UsageError{"unknown option " + a};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) throw UsageError{"expected MODEL [SKIN]"};
  if (out.empty()) throw UsageError{"missing -o OUT"};
  model_file = positional[0];
  if (positional.size() > 1) skin = positional[1];

#ifdef HAVE_KESTRANE_IMAGES
  RegisterPictureFormats();
#endif
  // The scene clock is ours: the scene is built at time 0 and drawn at the times asked for.
  double now = 0;
  SetClockOverride([&now] { return now; });
  struct TRestoreClock {
    ~TRestoreClock() { SetClockOverride(nullptr); }
  } restore_clock;

  TEGLOffscreenSurface surface(width, height);
  TD3DScene scene(&surface, false);
  SetUpViewerDevice(surface);

  TD3DActorInfo info = ViewerActorInfo();
  info.ModelName = model_file;
  info.Textures[0] = skin;
  info.UpdateRate = info.Interpolate ? 100 : 5;  // as the open dialog sets it
  if (!movement.empty()) ApplyMovement(info, model_file, movement);

  scene.ClearScene();
  auto* actor = static_cast<TD3DActor*>(scene.AddObject(kKindActor, info));
  if (actor && actor->Model) {
    const float h = ViewerFloorHeight(*actor->Model, actor->Current.Scale);
    TD3DObject* floor_object = scene.AddObject(kKindQuadrangle, ViewerFloorInfo(h));
    if (floor_object) floor_object->SetHidden(!floor);
  }
  scene.InitPosition(ZeroVector);
  scene.InitRotation(ZeroVector);
  scene.RefreshView();

  for (long long f = 0; f < frames; ++f) {
    now = time + static_cast<double>(f) / 60.0;
    scene.RenderFrame(0);
    surface.Flip();
  }
  WritePicture(out, surface);
  return kExitOk;
}

const char* const kSceneUsage =
    "render-scene SCENE [--size WxH] [--at X,Y,Z] [--turn PITCH,YAW] [--time S] [--frames N] -o OUT\n"
    "  SCENE is a scene file or ->ARCHIVE::ENTRY (an entry of the program's own archive, or a map of a\n"
    "  game WAD, imported). Draws it offscreen with the viewer's device set-up (no floor added) at WxH\n"
    "  (default 640x480) and writes OUT by its extension, as render does. Camera: --at and --turn in\n"
    "  scene units and radians; without them, for a map, the first player-1 start (its x, y, 41 map\n"
    "  units above the floor of the sector holding it, facing its angle); else the origin. Needs no\n"
    "  display. With --frames N it renders N frames 1/60 s apart and writes the last.";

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
      const std::string& v = value("--size");
      size_t x = v.find_first_of("xX");
      if (x == std::string::npos) throw UsageError{"invalid size: " + v};
      long long w = ParseInt(v.substr(0, x), "width"), h = ParseInt(v.substr(x + 1), "height");
      if (w < 1 || h < 1 || w > 16384 || h > 16384) throw UsageError{"invalid size: " + v};
      width = static_cast<int>(w);
      height = static_cast<int>(h);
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
  TD3DScene scene(&surface, false);
  SetUpViewerDevice(surface);
  LoadSceneOperand(scene, operand);

  // A map of a game WAD: stand where its first player starts.
  TMapView view;
  std::string container, entry;
  if ((!have_at || !have_turn) && SplitEntryReference(operand, container, entry) && FileExists(container)) {
    const int kind = DetectWadKind(container);
    if (kind >= 0 && kind <= 5 && MapPlayerView(container, entry, 32, view)) {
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
  WritePicture(out, surface);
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

KESTRANE_TOOL_COMMAND(render, "render", kUsage, Run);
KESTRANE_TOOL_COMMAND(render_scene, "render-scene", kSceneUsage, RunScene);
KESTRANE_TOOL_COMMAND(map_import, "map-import",
                      "map-import WAD MAP -o SCENE.d3d\n"
                      "  Imports the map of a game WAD into a new scene (as a scene loads a game WAD's map) and\n"
                      "  saves it as a scene file.",
                      RunMapImport);

}  // namespace kestrane::tool
#endif
