#include "tools/offscreen_view.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/core_messages.h"
#include "core/graphic.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "images/png.h"
#include "models/model.h"
#include "models/model_factory.h"
#include "models/skin_lookup.h"
#include "scene/model_open.h"
#include "scene/viewer_setup.h"
#include "tools/picture_io.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

std::unique_ptr<TModel> ReadModel(const std::string& model_file) { return OpenModel(model_file); }

// The picture is written once and read by people: speed over size. Failures
// read as the tool's other writers' do.
void WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba, bool alpha) {
  TFileStream f(path, fmCreate);
  try {
    WritePngRgba(f, w, h, rgba, alpha, {.compression_level = 1, .sub_filter_only = true});
  } catch (const EPNGError&) {
    throw EWriteError(msg::kWriteError);
  }
}

}  // namespace

std::string DefaultSkin(const std::string& model) {
  if (ModelFindsOwnTextures(model)) return "";
  return FindModelSkin(ResolvePath(model));
}

void ApplyMovement(TD3DActorInfo& info, const std::string& model_file, const std::string& movement) {
  std::unique_ptr<TModel> model = ReadModel(model_file);
  int i = model->MovementIndex(movement);
  if (i < 0) {
    std::string names;
    for (int k = 0; k < model->Movements.Count(); ++k) names += (k ? ", " : "") + model->Movements.Name(k);
    throw Exception("no movement '" + movement + "' in the model (it has: " + names + ")");
  }
  SetMovementRange(info, model->MovementStartFrame(i), model->MovementEndFrame(i));
}

TOffscreenView::TOffscreenView(const TViewRequest& request)
    : surface_(request.width, request.height), scene_(&surface_) {
  // The scene clock is ours: the scene is built at time 0 and drawn at the times asked for.
  SetClockOverride([this] { return now_; });
  SetUpViewerDevice(surface_);

  TD3DActorInfo info = ViewerActorInfo();
  info.ModelName = request.model;
  info.Textures[0] = request.skin;
  info.UpdateRate = ViewerUpdateRate(info.Interpolate);  // as the open dialog sets it
  if (!request.movement.empty()) ApplyMovement(info, request.model, request.movement);
  // Framed (thumbnails): the viewer's fit rule with no floor and no walk box,
  // around the middle of the model's first pose rather than its sphere's. The
  // model is the scene's own copy, which the actor then shares: a player or a
  // model inside an archive is read once.
  scene_.ClearScene();
  TViewFit fit;
  if (request.framed) {
    std::string name = request.model;
    TModel* model = nullptr;
    try {
      model = scene_.GetModel(name);
    } catch (const std::exception&) {
      // The actor's creation below meets the same failure and reports it.
    }
    const std::vector<D3DVECTOR> points = model && model->ErrorCode == kModelErrorNone
                                              ? ActorWorldPoints(*model, info, info.AnimStart)
                                              : std::vector<D3DVECTOR>{};
    if (!points.empty()) {
      D3DVECTOR lo = points[0], hi = points[0];
      for (const D3DVECTOR& p : points) {
        lo = D3DVECTOR{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = D3DVECTOR{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
      const D3DVECTOR centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
      double radius = 0;
      for (const D3DVECTOR& p : points) {
        const double dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
      }
      constexpr double kAnywhere = 1e9;
      fit = FitModelInView(points, centre, radius, 0, kViewFitFill, -kAnywhere, 0, kAnywhere);
    }
  }

  auto* actor = static_cast<TD3DActor*>(scene_.AddObject(info));
  if (actor && actor->Model) {
    const float h = ViewerFloorHeight(*actor->Model, actor->Current.Scale);
    TD3DObject* floor_object = scene_.AddObject(ViewerFloorInfo(h));
    if (floor_object) floor_object->SetHidden(!request.floor);
  }
  scene_.InitPosition(fit.position);
  scene_.InitRotation(fit.rotation);
  SetViewerProjection(surface_, fit.zoom);
  scene_.RefreshView();
}

TOffscreenView::~TOffscreenView() { SetClockOverride(nullptr); }

void TOffscreenView::Draw(double seconds, uint32_t background) {
  now_ = seconds;
  scene_.RenderFrame(background);
  surface_.Flip();
}

void WriteSurfacePng(const std::string& path, TEGLOffscreenSurface& surface) {
  WritePng(path, surface.SurfaceWidth(), surface.SurfaceHeight(), surface.ReadPixels(), false);
}

void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  WritePng(path, width, height, rgba, true);
}

void WriteSurface(const std::string& path, TEGLOffscreenSurface& surface) {
  const std::string ext = ExtractFileExt(path);
  if (SameText(ext, ".png")) {
    WriteSurfacePng(path, surface);
    return;
  }
  std::unique_ptr<TGraphic> g = TPicture::CreateWriter(ext);
  if (!g)
    throw UsageError{"unsupported output format: " + path + " (" +
                     WritableFormatList({"BMP", "PPM", "TGA", "M8", "PNG", "JPG", "PCX", "WZ1", "WZ2", "BMZ"}) + ")"};
  TBitmap bmp;
  surface.CopySurface(bmp);
  g->Assign(bmp);
  TMemoryStream m;  // a failing writer leaves no partial file
  g->SaveToStream(m);
  m.SaveToFile(path);
}

}  // namespace kestrane::tool
