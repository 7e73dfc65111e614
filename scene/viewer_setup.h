#pragma once
// The viewer's scene as the main window builds it, for every front end that
// shows a model the way the viewer does (the viewer itself, kestrane-tool
// render): the default actor and floor records, the update-rate and
// movement-range rules of the actor record, the floor height under a model,
// and the device set-up made whenever the drawing surface is created.
#include <vector>

#include "scene/actor.h"
#include "scene/quadrangle.h"

namespace kestrane {

class TModel;
class TDXDraw;

// The actor record the main window starts with.
TD3DActorInfo ViewerActorInfo();
// The actor's pose refresh rate as the open dialog sets it: every frame
// drawn (100) with interpolation, 5 a second without.
uint8_t ViewerUpdateRate(bool interpolate);
// Gives the actor a movement's frame range [start, end]. The duration keeps
// its time per frame: scaled by the new frame count over the old one, or
// one fifth of a second per frame when the old range was empty or reversed
// (computed in long double, stored as float).
void SetMovementRange(TD3DActorInfo& info, int32_t start, int32_t end);
// The floor record: a two-sided light-grey square 20000 units wide at height h.
TD3DQuadrangleInfo ViewerFloorInfo(float h = 0);
// The bottom of the bounding sphere of the model's first frame, scaled:
// where the floor goes.
float ViewerFloorHeight(const TModel& model, float scale);
// Viewport, material, ambient light, projection, texture stage 0 and render
// states, as set on every new drawing surface (RefreshView follows).
// Textures are mipmapped and filtered trilinearly (anisotropically where the
// device can); pixelated magnifies them to the nearest texel instead.
void SetUpViewerDevice(TDXDraw& dxdraw, bool pixelated = false);
void SetViewerTextureFilter(TDXDraw& dxdraw, bool pixelated);
// The viewer's projection (90 degrees from top to bottom) narrowed by zoom:
// 1 is the projection above, 2 halves the tangent of the half-angle.
void SetViewerProjection(TDXDraw& dxdraw, float zoom);
// The matrix SetViewerProjection sets.
D3DMATRIX ViewerProjection(float zoom);

// The one rule by which a model is framed (the viewer's Fit, kestrane-tool
// render and thumbnail): a camera looking at the centre of the bounding
// sphere along heading yaw, far enough for the sphere to fill `fill` of the
// view's height. The camera stays at or above lowest and within reach of the
// origin in x and z, and looks down at most max_pitch_down; where those
// limits keep it too far away, the view is narrowed instead (zoom > 1).
struct TViewFit {
  D3DVECTOR position{0, 0, 0}, rotation{0, 0, 0};
  float zoom = 1;
};
// The share of the view's height the bounding sphere fills after a fit.
inline constexpr double kViewFitFill = 0.9;
TViewFit FitSphereInView(const D3DVECTOR& centre, double radius, double yaw, double fill, double lowest,
                         double max_pitch_down, double reach);
// The same, then by the model's own points (world positions of the pose
// shown): a bounding sphere is often far larger than what it holds. A free
// camera moves along its view until the points' extent fills `fill` of the
// view's height or width (the one reached first); a camera the limits hold
// narrows the view instead. Without points, the sphere's fit.
TViewFit FitModelInView(const std::vector<D3DVECTOR>& points, const D3DVECTOR& centre, double radius, double yaw,
                        double fill, double lowest, double max_pitch_down, double reach);
// The positions of frame `frame` of the actor's model where the actor draws
// them (scaled, turned and placed by its record).
std::vector<D3DVECTOR> ActorWorldPoints(TModel& model, const TD3DActorInfo& info, int32_t frame);

}  // namespace kestrane
