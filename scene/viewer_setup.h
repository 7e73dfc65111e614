#pragma once
// The viewer's scene as the main window builds it, for every front end that
// shows a model the way the viewer does (the viewer itself, kestrane-tool
// render): the default actor and floor records, the update-rate and
// movement-range rules of the actor record, the floor height under a model,
// and the device set-up made whenever the drawing surface is created.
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
void SetUpViewerDevice(TDXDraw& dxdraw);

}  // namespace kestrane
