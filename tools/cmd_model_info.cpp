// model-info: opens a model as the scene's model cache does (a file by the
// reader its extension picks, a player folder, or an entry of an archive) and
// reports the model, optionally with the vertices of a frame request.
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "models/model.h"
#include "models/model_factory.h"
#include "models/model_md2.h"
#include "models/model_mdl.h"
#include "models/model_player.h"
#include "scene/model_open.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

constexpr const char* kSynopsis =
    "model-info MODEL [--json] [--frame N] [--blend START T END] [--blend-to START T END]\n"
    "           [--positions START T END THRESHOLD]";
constexpr const char* kDescription =
    "Reads MODEL with the reader chosen by its extension (.md2, .mdl, .md3, .vrt, .x), or\n"
    "assembles the player of a folder (or of its head, upper or lower .md3); MODEL may be\n"
    "->ARCHIVE::path inside a PAK or PK3. Shows its kind, frames, vertices, triangles,\n"
    "bounding sphere, movements, the skin names an MD2 stores (an MDL's embedded skins as\n"
    "their sizes), and for models that have them its surfaces (with their textures) and\n"
    "tags (--json: one JSON object; \"skins\" is [] for other kinds, \"surfaces\" and\n"
    "\"tags\" appear only when there are any).\n"
    "A frame request the model cannot answer gives result -1, said in words beside it.";

// One parsed --blend, --blend-to or --positions request. on stays false when the option was not
// given, and threshold is set only from the fourth value of --positions.
struct BlendArgs {
  bool on = false;
  uint16_t start = 0, end = 0;
  float t = 0, threshold = 0;
};

// The outcome of one frame request: result is as the model returned it, -1 meaning no answer, and
// vertices holds the records filled for it.
struct Request {
  int32_t result = -1;
  std::vector<D3DLVERTEX> vertices;
  bool positions_only = false;
  std::string why;  // in words, for a result of -1
};

// Why the model answered -1, in words (the checks of TModel's frame requests).
std::string FrameWhy(int32_t frame, int frames) {
  // For example, frame 7 of a 5-frame model reads "frame 7 is not one of the model's 5 frames (0
  // to 4)". A model with 0 frames shows the range as 0 to -1.
  return Format("frame %d is not one of the model's %d frames (0 to %d)", frame, frames, frames - 1);
}
// Blames the movement when either end lies beyond the last frame, and otherwise the position T.
// The text is built for every request but printed only when the result is -1.
std::string BlendWhy(const BlendArgs& b, int frames) {
  if (b.start >= frames || b.end >= frames)
    return Format("the movement %u..%u is not within the model's %d frames (0 to %d)", b.start, b.end, frames,
                  frames - 1);
  return Format("the position %s is not within the movement %u..%u (from %u to before %u)", FormatFloat(b.t).c_str(),
                b.start, b.end, b.start, b.end + 1u);
}

// Frame indexes fit uint16_t, so ParseInt's value is checked against 0..65535 before the narrowing
// cast. A value such as 70000 becomes a usage error instead of wrapping to 4464.
uint16_t ParseFrameIndex(const std::string& s, const char* what) {
  long long v = ParseInt(s, what);
  if (v < 0 || v > 65535) throw UsageError{std::string(what) + " must be 0..65535: " + s};
  return static_cast<uint16_t>(v);
}

// Each vertex becomes [x, y, z], or [x, y, z, color, specular, tu, tv] unless positions_only is
// set. A negative result writes an empty vertices array, whatever the buffer holds.
void WriteRequest(Json& j, const char* key, const Request& r) {
  Json vertices = Json::array();
  if (r.result >= 0)
    for (const D3DLVERTEX& v : r.vertices) {
      Json record = {v.x, v.y, v.z};
      if (!r.positions_only)
        for (Json value : {Json(v.color), Json(v.specular), Json(v.tu), Json(v.tv)}) record.push_back(value);
      vertices.push_back(std::move(record));
    }
  j[key] = {{"result", r.result}, {"vertices", std::move(vertices)}};
}

// A result below 0 prints the reason in words and no vertices. Otherwise it prints one line per
// vertex, with both colours as eight hex digits.
void PrintRequest(const char* title, const Request& r) {
  if (r.result < 0) {
    std::printf("%s: result %d (%s)\n", title, r.result, r.why.c_str());
    return;
  }
  std::printf("%s: result %d\n", title, r.result);
  for (size_t i = 0; i < r.vertices.size(); ++i) {
    const D3DLVERTEX& v = r.vertices[i];
    if (r.positions_only)
      std::printf("  %zu: %s %s %s\n", i, FormatFloat(v.x).c_str(), FormatFloat(v.y).c_str(), FormatFloat(v.z).c_str());
    else
      std::printf("  %zu: %s %s %s diffuse 0x%08X specular 0x%08X tu %s tv %s\n", i, FormatFloat(v.x).c_str(),
                  FormatFloat(v.y).c_str(), FormatFloat(v.z).c_str(), v.color, v.specular, FormatFloat(v.tu).c_str(),
                  FormatFloat(v.tv).c_str());
  }
}

// The command line as given: each request's values as written.
struct TArgs {
  bool json = false;
  std::string frame;
  // Each of these is empty when its option was not given. Otherwise the options' expected counts
  // make it hold three values, or four for --positions.
  std::vector<std::string> blend, blend_to, positions;
};

// A non-empty v must hold at least three values, which the options' expected counts provide. An
// empty v means the option was absent and leaves on false.
BlendArgs ParseBlend(const std::vector<std::string>& v) {
  BlendArgs b;
  if (v.empty()) return b;
  b.on = true;
  b.start = ParseFrameIndex(v[0], "START");
  b.t = static_cast<float>(ParseDouble(v[1], "T"));
  b.end = ParseFrameIndex(v[2], "END");
  if (v.size() > 3) b.threshold = static_cast<float>(ParseDouble(v[3], "THRESHOLD"));
  return b;
}

// Parses every option before the operands, so a bad value is reported even when MODEL is missing.
// It then opens the model and answers the requests only if the model loaded. It prints JSON or
// text, and fails with the model's error only after printing.
int Run(const CLI::App& command, const TArgs& a) {
  const std::vector<std::string> operands = Operands(command);
  const bool json = a.json, have_frame = !a.frame.empty();
  int32_t frame = 0;
  if (have_frame) {
    const long long v = ParseInt(a.frame, "frame");
    // ParseInt gives a long long, and values outside int32_t are refused instead of truncated.
    // Negative frames within range pass through to the model, which answers them with -1.
    if (v < INT32_MIN || v > INT32_MAX) throw UsageError{"frame out of range: " + a.frame};
    frame = static_cast<int32_t>(v);
  }
  const BlendArgs blend = ParseBlend(a.blend), blend_to = ParseBlend(a.blend_to), positions = ParseBlend(a.positions);
  if (operands.size() > 1) throw UsageError{"more than one MODEL"};
  if (operands.empty()) throw UsageError{"MODEL missing"};
  const std::string& file = operands[0];

  // As the scene opens a model.
  std::unique_ptr<TModel> model = OpenModel(file);
  const std::string path = model->FileName;
  // A model that failed to load still has its fields printed. Only the frame requests are skipped,
  // and the exit status carries the error.
  const bool loaded = model->ErrorCode == kModelErrorNone;

  Request frame_r, blend_r, blend_to_r, positions_r;
  if (loaded) {
    if (have_frame) frame_r.result = model->GetFrameVertices(frame, frame_r.vertices);
    if (blend.on) blend_r.result = model->GetBlendedVertices(blend_r.vertices, blend.start, blend.t, blend.end);
    if (blend_to.on) {
      // GetBlendedVerticesTo writes through a raw pointer, so the buffer is sized to VertexCount
      // beforehand and zero-filled. These are the "all-zero records" named in the option's help.
      std::vector<D3DLVERTEX> buf(static_cast<size_t>(model->VertexCount), D3DLVERTEX{});
      blend_to_r.result = model->GetBlendedVerticesTo(buf.data(), blend_to.start, blend_to.t, blend_to.end);
      blend_to_r.vertices = std::move(buf);
    }
    if (positions.on) {
      std::vector<D3DLVERTEX> buf(static_cast<size_t>(model->VertexCount), D3DLVERTEX{});
      positions_r.result =
          model->GetBlendedPositions(buf.data(), positions.start, positions.t, positions.end, positions.threshold);
      positions_r.vertices = std::move(buf);
      positions_r.positions_only = true;
    }
    // The reasons are filled for every request, given or not. BlendWhy on an absent request (0, 0)
    // yields text that is never shown.
    frame_r.why = FrameWhy(frame, model->FrameCount);
    blend_r.why = BlendWhy(blend, model->FrameCount);
    blend_to_r.why = BlendWhy(blend_to, model->FrameCount);
    positions_r.why = BlendWhy(positions, model->FrameCount);
  }

  // A player is named by its type; every other model is named by ModelKindForFile on its path.
  const char* kind = dynamic_cast<const TModelPlayer*>(model.get()) ? "player" : ModelKindForFile(path);
  // MD2 skins are its stored names. An MDL gets one identical line per embedded skin, so 2 skins
  // of 296x194 read "embedded 296x194" twice. Other kinds keep the list empty.
  std::vector<std::string> skins;
  if (const auto* md2 = dynamic_cast<const TModelMD2*>(model.get())) skins = md2->SkinNames;
  if (const auto* mdl = dynamic_cast<const TModelMDL*>(model.get()))
    skins.assign(static_cast<size_t>(mdl->SkinCount), Format("embedded %dx%d", mdl->SkinWidth, mdl->SkinHeight));
  if (json) {
    // The JSON keeps only the numeric error code; ModelErrorText's words appear only in the
    // failure message.
    Json j = {{"file", model->FileName},
              {"kind", kind},
              {"error_code", model->ErrorCode},
              {"frame_count", model->FrameCount},
              {"vertex_count", model->VertexCount},
              {"center", {model->Center.x, model->Center.y, model->Center.z}},
              {"radius", model->Radius}};
    Json movements = Json::array();
    for (int i = 0; i < model->Movements.Count(); ++i)
      movements.push_back({{"name", model->MovementName(i)},
                           {"start", model->MovementStartFrame(i)},
                           {"end", model->MovementEndFrame(i)}});
    j["movements"] = std::move(movements);
    // skins is always written, even when empty, while surfaces and tags below are added only when
    // present.
    j["skins"] = skins;
    if (!model->Surfaces.empty()) {
      Json surfaces = Json::array();
      for (const TModelSurface& sf : model->Surfaces)
        surfaces.push_back({{"name", sf.Name},
                            {"first_vertex", sf.FirstVertex},
                            {"vertex_count", sf.VertexCount},
                            {"shader", sf.Shader},
                            {"texture", sf.Texture}});
      j["surfaces"] = std::move(surfaces);
    }
    if (!model->Tags.empty()) {
      // Frame 0's place of each tag; the tag has one for every frame.
      Json tags = Json::array();
      for (const TModelTag& t : model->Tags) {
        // Frames.front() needs each tag to have at least one frame. Only frame 0's origin and axes
        // are reported, beside the frame count.
        const TModelTagFrame& f = t.Frames.front();
        Json axes = Json::array();
        for (const D3DVECTOR& a : f.Axis) axes.push_back({a.x, a.y, a.z});
        tags.push_back({{"name", t.Name},
                        {"frames", t.Frames.size()},
                        {"origin", {f.Origin.x, f.Origin.y, f.Origin.z}},
                        {"axes", std::move(axes)}});
      }
      j["tags"] = std::move(tags);
    }
    if (loaded) {
      if (have_frame) WriteRequest(j, "frame", frame_r);
      if (blend.on) WriteRequest(j, "blend", blend_r);
      if (blend_to.on) WriteRequest(j, "blend_to", blend_to_r);
      if (positions.on) WriteRequest(j, "positions", positions_r);
    }
    std::printf("%s\n", Dump(j).c_str());
  } else {
    std::printf("file: %s\n", model->FileName.c_str());
    std::printf("kind: %s\n", kind);
    std::printf("error code: %u\n", model->ErrorCode);
    std::printf("frames: %d\n", model->FrameCount);
    std::printf("vertices: %d\n", model->VertexCount);
    std::printf("triangles: %d\n", model->TriangleCount());
    std::printf("bounding sphere: centre (%s, %s, %s), radius %s\n", FormatFloat(model->Center.x).c_str(),
                FormatFloat(model->Center.y).c_str(), FormatFloat(model->Center.z).c_str(),
                FormatFloat(model->Radius).c_str());
    std::printf("movements: %d\n", model->Movements.Count());
    for (int i = 0; i < model->Movements.Count(); ++i)
      std::printf("  %s: %d-%d\n", model->MovementName(i).c_str(), model->MovementStartFrame(i),
                  model->MovementEndFrame(i));
    std::printf("skins: %zu\n", skins.size());
    for (const std::string& skin : skins) std::printf("  %s\n", skin.c_str());
    // The header appears only when there are surfaces. A surface's last vertex is FirstVertex +
    // VertexCount - 1, so 100 and 50 print as 100-149.
    if (!model->Surfaces.empty()) std::printf("surfaces: %zu\n", model->Surfaces.size());
    for (const TModelSurface& sf : model->Surfaces)
      std::printf("  %s: vertices %d-%d, shader %s, texture %s\n", sf.Name.c_str(), sf.FirstVertex,
                  sf.FirstVertex + sf.VertexCount - 1, sf.Shader.empty() ? "-" : sf.Shader.c_str(),
                  sf.Texture.empty() ? "-" : sf.Texture.c_str());
    if (!model->Tags.empty()) std::printf("tags: %zu\n", model->Tags.size());
    for (const TModelTag& t : model->Tags) {
      const D3DVECTOR& o = t.Frames.front().Origin;
      std::printf("  %s: frame 0 at (%s, %s, %s)\n", t.Name.c_str(), FormatFloat(o.x).c_str(), FormatFloat(o.y).c_str(),
                  FormatFloat(o.z).c_str());
    }
    if (loaded) {
      if (have_frame) PrintRequest("frame", frame_r);
      if (blend.on) PrintRequest("blend", blend_r);
      if (blend_to.on) PrintRequest("blend-to", blend_to_r);
      if (positions.on) PrintRequest("positions", positions_r);
    }
  }
  // Flushed so that the whole report is written before Fail reports a load error.
  std::fflush(stdout);
  // The exit status follows the load alone: a request answered with -1 still returns kExitOk.
  if (!loaded) return Fail(ModelErrorText(model->ErrorCode), model->ErrorReason);
  return kExitOk;
}

// The options fill a shared TArgs that the returned closure keeps alive. Values are stored as text
// and parsed only in Run.
RunFn Setup(CLI::App& command) {
  auto a = std::make_shared<TArgs>();
  command.add_flag("--json", a->json, "one JSON object (the words are not in it)");
  command.add_option("--frame", a->frame, "the lit vertices of frame N (GetFrameVertices)")->type_name("N");
  // expected(3) with allow_extra_args(false) takes exactly the three values S T E after the
  // option.
  command.add_option("--blend", a->blend, "the lit vertices at frame position T of the movement S..E")
      ->expected(3)
      ->allow_extra_args(false)
      ->type_name("S T E");
  command.add_option("--blend-to", a->blend_to, "the same through GetBlendedVerticesTo, into all-zero records")
      ->expected(3)
      ->allow_extra_args(false)
      ->type_name("S T E");
  command.add_option("--positions", a->positions, "blended positions only, snapping threshold H (GetBlendedPositions)")
      ->expected(4)
      ->allow_extra_args(false)
      ->type_name("S T E H");
  return [&command, a] { return Run(command, *a); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(model_info, "model-info", kSynopsis, kDescription, Setup);

}  // namespace kestrane::tool
