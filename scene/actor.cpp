/*
 * Places one model in a scene and draws it posed and textured. Each actor keeps its saved record
 * in Info and a live copy in Current, which the move, turn, scale and movement calls change;
 * saving and comparing read only Info. Create loads the model's first frame into a vertex buffer
 * and picks per-surface textures. DoDraw, run each frame, reports frame callbacks, skips or
 * refreshes by camera distance, asks the model for new positions when NeedsPoseUpdate says so, has
 * TransformVertices rotate, scale and place them in the buffer, and draws. The animation clock is
 * Time minus AnimStartTime, and ChangeRange restarts it whenever the frame range changes.
 */
#include "scene/actor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/hooks.h"
#include "core/strutil.h"
#include "models/model.h"
#include "scene/record_fields.h"
#include "scene/scene.h"

namespace kestrane {

TD3DActor::TD3DActor(TD3DScene* scene, const TTexturePairs& textures, const TD3DActorInfo& info) {
  Info = info;
  Create(scene, textures);
}

TD3DActor::TD3DActor(TStream& stream, TD3DScene* scene, const TTexturePairs& textures, int32_t version) {
  LoadFromStream(stream, version);
  Create(scene, textures);
}

TD3DActor::~TD3DActor() = default;

// Current starts as a copy of Info: later move, turn, scale and range calls change only Current,
// while SaveToStream, SameAs and the texture names read Info.
void TD3DActor::Create(TD3DScene* scene, const TTexturePairs& textures) {
  Vertices.clear();
  VertexCount = 0;
  PrevFramePos = Info.AnimStart;
  MovementChanged = false;
  if (Info.UpdateRate == 0) Info.UpdateRate = 1;
  Current = Info;
  Scene = scene;
  LastPoseTime = 0;
  PoseDirty = true;
  if (scene) {
    std::string name = Info.ModelName;
    Model = scene->GetModel(name);
    if (Model) {
      VertexCount = Model->GetFrameVertices(Info.AnimStart, Vertices);
      // Later pose requests write positions only: the buffer must always hold
      // a whole frame, even when this first request was refused.
      if (static_cast<int32_t>(Vertices.size()) < Model->VertexCount)
        Vertices.resize(static_cast<size_t>(std::max(Model->VertexCount, 0)), D3DLVERTEX{});
    }
    // Animation time counts from the scene time at creation, so the actor starts at AnimStart.
    AnimStartTime = scene->SceneTime();
  } else {
    Model = nullptr;
    VertexCount = 0;
    AnimStartTime = 0;
  }
  TexturePairs = textures;
  // The first pair texture goes to Construct; when it is set, FindSurfaceTextures leaves
  // SurfaceDraws empty.
  Construct(scene ? scene->DXDraw : nullptr, TexturePairs[0]);
  FindSurfaceTextures();
}

// SurfaceDraws stays empty, and the actor draws through its pair textures, when there is no scene
// or model or a first pair texture is given. Otherwise each model surface gets its texture by
// name, or a model with no surfaces gets one draw over all its vertices with its skin.
void TD3DActor::FindSurfaceTextures() {
  SurfaceDraws.clear();
  // A picture the user gave wins: the model is drawn as one list with it.
  if (!Scene || !Model || TexturePairs[0] != nullptr) return;
  if (!Model->Surfaces.empty()) {
    for (const TModelSurface& s : Model->Surfaces) {
      TDirect3DTexture2* t = nullptr;
      if (!s.Texture.empty()) {
        try {
          t = Scene->GetTextureByName(s.Texture, false);
        } catch (const std::exception& e) {
          // The failed lookup leaves t null, and DrawActorVertices then uses the actor's Texture
          // for that surface.
          LogMessage(s.Texture + ": " + e.what());  // the surface keeps the actor's texture
        }
      }
      SurfaceDraws.push_back({s.FirstVertex, s.VertexCount, t});
    }
  } else if (TDirect3DTexture2* skin = Scene->GetModelSkinTexture(*Model)) {
    SurfaceDraws.push_back({0, Model->VertexCount, skin});
  }
}

void TD3DActor::PrepareTexture() {
  // White leaves the model's vertex colours as they are; any other colour replaces every vertex
  // colour.
  if (Info.Color != 0xFFFFFF) {
    const D3DCOLOR c = ColorToRGBA(Info.Color, 0);
    for (auto& v : Vertices) v.color = c;
  }
  if (Texture) {
    Picture->SetGraphic(std::make_unique<TBitmap>());
  } else {
    MakeColorTexture(Info.Color, Info.Color, Info.Color, Info.Color);
  }
}

void TD3DActor::UpdateBounds() {
  const float s = Current.Scale;
  if (Model && s > 0) {
    D3DVECTOR c;
    VectorScale(Model->Center, c, s);
    VectorAdd(Current.Position, c, BoundCenter);
  } else {
    BoundCenter = Current.Position;
  }
  BoundRadius = (VertexCount > 0 && Model) ? Model->Radius * s : 0;
}

void TD3DActor::Move(const D3DVECTOR& v) {
  if (VectorEqual(v, ZeroVector)) return;
  VectorAdd(Current.Position, v, Current.Position);
  BoundsDirty = PoseDirty = true;
}

void TD3DActor::Rotate(const D3DVECTOR& v) {
  if (VectorEqual(v, ZeroVector)) return;
  Current.Rotation.x = NormalizeAngle(Current.Rotation.x + v.x);
  Current.Rotation.y = NormalizeAngle(Current.Rotation.y + v.y);
  Current.Rotation.z = NormalizeAngle(Current.Rotation.z + v.z);
  BoundsDirty = PoseDirty = true;
}

void TD3DActor::CollectTextureNames(std::vector<std::string>& list) {
  CollectPairNames(Info.Textures, Info.TextureCount, list);
}

bool TD3DActor::SameAs(TD3DObject& other) {
  if (!TD3DObject::SameAs(other)) return false;
  auto* o = dynamic_cast<TD3DActor*>(&other);
  if (!o) return false;
  if (!SameFields([&](auto& f) { ActorFields(f, Info, o->Info); })) return false;
  for (int i = 0; i < 2 * Info.TextureCount && i < kTextureNameCount; ++i)
    if (!SameText(Info.Textures[i], o->Info.Textures[i])) return false;
  return true;
}

void TD3DActor::SaveToStream(TStream& s) {
  WriteFields(s, [&](auto& f) { ActorFields(f, Info); });
}

void TD3DActor::LoadFromStream(TStream& s, int32_t) {
  TD3DActorInfo r = Info;
  ReadFields(s, [&](auto& f) { ActorFields(f, r); });
  Info = std::move(r);
}

float TD3DActor::UpdateDistance(const D3DVECTOR& camera) {
  if (Current.FixedDistance > 50000) {
    Distance = static_cast<float>(Current.FixedDistance);
  } else {
    D3DVECTOR d;
    VectorSub(Current.Position, camera, d);
    Distance = VectorLength(d);
  }
  return Distance;
}

void TD3DActor::GetAnchor(D3DVECTOR& out, float z_offset) {
  out = Info.Position;
  out.z -= z_offset;
}

void TD3DActor::ApplyLight(TD3DSceneLight& light) {
  D3DVECTOR a;
  GetAnchor(a, 0);
  const COLORREF base = Current.Color;
  ApplyLightToVertices(light, a, Vertices.data(), std::min<int32_t>(VertexCount, static_cast<int32_t>(Vertices.size())),
                       &base, true);
}

void TD3DActor::UpdateCameraDistance() {
  if (!Scene) return;
  D3DVECTOR p, o, d;
  Scene->GetPosition(p);
  Scene->GetNestedOffset(o);
  VectorSub(p, o, d);
  UpdateDistance(d);
}

void TD3DActor::SetScale(float s) {
  if (!(s > 0)) s = 1;
  if (s != 1) {
    Current.Scale = s;
    BoundsDirty = PoseDirty = true;
  }
}

void TD3DActor::MoveTo(const D3DVECTOR& v) {
  if (VectorEqual(v, Current.Position)) return;
  Current.Position = v;
  BoundsDirty = PoseDirty = true;
}

void TD3DActor::TurnTo(const D3DVECTOR& v) {
  if (VectorEqual(v, Current.Rotation)) return;
  Current.Rotation = MakeVector(NormalizeAngle(v.x), NormalizeAngle(v.y), NormalizeAngle(v.z));
  BoundsDirty = PoseDirty = true;
}

void TD3DActor::GetTextureName(std::string& out) {
  int32_t k = CurrentTexturePair();
  out = (k >= 0 && 2 * k < kTextureNameCount) ? Info.Textures[2 * k] : std::string();
}

int32_t TD3DActor::CurrentTexturePair() {
  // Pair k is trunc(TextureCount * Time / SkinPeriod) mod TextureCount. With 3 pairs, period 6 and
  // Time 5: trunc(2.5) = 2, pair 2; at Time 7, trunc(3.5) = 3 wraps to pair 0.
  if (Current.SkinPeriod == 0 || Current.TextureCount <= 0) return 0;
  // fmod of the truncated value is the integer remainder, and stays defined
  // where the quotient is beyond any integer (a tiny or non-finite period).
  double k = std::fmod(std::trunc(Current.TextureCount * Time / Current.SkinPeriod), Current.TextureCount);
  if (!std::isfinite(k)) return 0;
  // A negative period would give a negative pair; count it from the end.
  if (k < 0) k += Current.TextureCount;
  return static_cast<int32_t>(k);
}

// The animation clock runs on scene time from when the actor was made (or
// its movement changed), so a new actor starts at its first frame.
float TD3DActor::CurrentFramePosition() {
  const TD3DActorInfo& c = Current;
  if (c.AnimDuration > 0 && c.AnimStart != c.AnimEnd) {
    const double elapsed = Time - AnimStartTime;
    // Whole 1/1024 s steps as doubles: fmod gives the integer remainder
    // exactly and stays defined for durations beyond any integer type.
    const double period = std::trunc(static_cast<double>(c.AnimDuration) * 1024);
    if (!(period >= 1)) return c.AnimStart;  // shorter than the clock's step: no animation
    // With frames 10 to 13, duration 2 s and 3 s elapsed: period 2048, d = 3072 mod 2048 = 1024,
    // position 10 + 1024 / 1024 / 2 * 4 = 12. Between frames the result is fractional.
    double d = std::fmod(std::trunc(elapsed * 1024), period);
    if (!std::isfinite(d)) return c.AnimStart;
    // A clock set back before AnimStartTime gives a negative remainder; adding the period keeps
    // the position inside the range.
    if (d < 0) d += period;
    const int count = std::abs(static_cast<int>(c.AnimEnd) - static_cast<int>(c.AnimStart)) + 1;
    return static_cast<float>(c.AnimStart + d / 1024.0 / c.AnimDuration * count);
  }
  return c.AnimStart;
}

uint16_t TD3DActor::CurrentFrame() {
  const TD3DActorInfo& c = Current;
  if (c.AnimDuration > 0 && c.AnimStart != c.AnimEnd) {
    const double elapsed = Time - AnimStartTime;
    const int count = std::abs(static_cast<int>(c.AnimEnd) - static_cast<int>(c.AnimStart)) + 1;
    // The same clock in whole frames: frames 10 to 13 over 2 s after 3 s gives trunc(3 * 4 / 2) =
    // 6, and 6 mod 4 = 2, frame 12.
    double k = std::fmod(std::trunc(elapsed * count / c.AnimDuration), count);
    if (!std::isfinite(k)) return c.AnimStart;
    if (k < 0) k += count;
    return static_cast<uint16_t>(c.AnimStart + static_cast<int64_t>(k));
  }
  return c.AnimStart;
}

// A dirty pose always updates; otherwise only within AnimateDistance, where a still range is posed
// once and a moving one when its needed rate beats the rate since the last pose.
bool TD3DActor::NeedsPoseUpdate() {
  const TD3DActorInfo& c = Current;
  if (PoseDirty) return true;
  if (Distance > c.AnimateDistance) return false;
  if (c.AnimStart == c.AnimEnd) return LastPoseTime < 0.00001;
  if (std::fabs(Time - LastPoseTime) < 0.00001) return false;
  if (c.AnimDuration == 0) return false;
  // rate is poses per second if one were made now: 0.05 s since the last pose gives 20. Frames 10
  // to 13 over 2 s give fps 2, so no pose; with Interpolate and UpdateRate 30, max(2, 30) = 30
  // exceeds 20 and it poses.
  const float rate = static_cast<float>(1.0 / (Time - LastPoseTime));
  const int count = std::abs(static_cast<int>(c.AnimEnd) - static_cast<int>(c.AnimStart)) + 1;
  const float fps = count / c.AnimDuration;
  if (c.Interpolate) return std::max(fps, static_cast<float>(c.UpdateRate)) > rate;
  return fps > rate;
}

namespace {

// The posed vertices drawn: by the model's surfaces (each with its texture),
// with the actor's own picture, or with the texture pair of the moment (two
// passes blended when its textures differ).
void DrawActorVertices(TD3DActor& actor, IDirect3DDevice7& dev, uint32_t n) {
  dev.SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  const TGraphic* g = actor.Picture ? actor.Picture->Graphic() : nullptr;
  if (!actor.SurfaceDraws.empty()) {
    for (const TD3DActor::TSurfaceDraw& s : actor.SurfaceDraws) {
      // Surfaces that start below 0, are empty or run past the n posed vertices are skipped: First
      // 90 with Count 30 is dropped when n is 100.
      if (s.First < 0 || s.Count <= 0 || static_cast<uint32_t>(s.First) + static_cast<uint32_t>(s.Count) > n) continue;
      dev.SetTexture(0, s.Texture ? s.Texture : actor.Texture);
      dev.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, actor.Vertices.data() + s.First,
                        static_cast<uint32_t>(s.Count), 0);
    }
  } else if (g && !g->Empty()) {
    dev.SetTexture(0, actor.Texture);
    dev.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, actor.Vertices.data(), n, 0);
  } else {
    // A record may count more pairs than the 192 there are: such a pair
    // has no textures.
    const int32_t k = actor.CurrentTexturePair();
    const bool named = k >= 0 && 2 * k + 1 < kTextureNameCount;
    TDirect3DTexture2* first = named ? actor.TexturePairs[2 * k] : nullptr;
    TDirect3DTexture2* second = named ? actor.TexturePairs[2 * k + 1] : nullptr;
    // A pair with no texture (more pairs counted than named) shows the base texture.
    if (!first) first = actor.Texture;
    if (!second) second = first;
    if (first == second) {
      dev.SetTexture(0, first);
      dev.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, actor.Vertices.data(), n, 0);
    } else {
      // Two passes: the second texture with INVSRCCOLOR over SRCCOLOR, then the first with
      // INVDESTCOLOR over INVSRCCOLOR, so both textures mix on screen; blending is switched off
      // again afterwards.
      dev.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
      dev.SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVSRCCOLOR);
      dev.SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR);
      dev.SetTexture(0, second);
      dev.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, actor.Vertices.data(), n, 0);
      dev.SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVDESTCOLOR);
      dev.SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR);
      dev.SetTexture(0, first);
      dev.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, actor.Vertices.data(), n, 0);
      dev.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    }
  }
}

}  // namespace

// Frame callbacks fire before any distance test, so they report even for actors too far away to
// draw.
void TD3DActor::DoDraw() {
  float t = CurrentFramePosition();
  if (OnFramePosition) OnFramePosition(Format("%g", static_cast<double>(t)));
  if (std::trunc(t) != std::trunc(PrevFramePos) && OnFrameChange)
    OnFrameChange(std::to_string(static_cast<long long>(std::trunc(t))));
  // Too far to draw: only the distance is refreshed, and PrevFramePos is left as it was.
  if (Distance > Current.DrawDistance) {
    UpdateCameraDistance();
    return;
  }
  // Beyond AnimateDistance no pose is made, and posing is what otherwise refreshes the distance,
  // so it is refreshed here.
  if (Distance > Current.AnimateDistance) UpdateCameraDistance();
  // m is the flag on entry, and only that state is cleared at the end, so a change made by
  // OnMovementEnd below stays set for the next draw as well.
  const bool m = MovementChanged;
  // A current frame below the previous position means the range wrapped to its start, so the
  // movement ended.
  if (!m && CurrentFrame() < PrevFramePos) {
    const uint16_t s = Current.AnimStart, e = Current.AnimEnd;
    if (OnMovementEnd) {
      OnMovementEnd(this);
      // When the handler picked another range, the pose below goes through GetMidwayPositions from
      // the previous position.
      if (Current.AnimStart != s || Current.AnimEnd != e) MovementChanged = true;
    }
  }
  if (NeedsPoseUpdate()) {
    if (Model && static_cast<int32_t>(Vertices.size()) >= Model->VertexCount) {
      if (Current.Interpolate && MovementChanged) {
        VertexCount = Model->GetMidwayPositions(Vertices.data(), t, PrevFramePos);
      } else if (Current.Interpolate) {
        VertexCount = Model->GetBlendedPositions(Vertices.data(), Current.AnimStart, t, Current.AnimEnd,
                                                 1.0f / (Current.UpdateRate + 1));
      } else {
        // Without interpolation t becomes the whole frame, so PrevFramePos records that frame.
        t = CurrentFrame();
        VertexCount = Model->GetFramePositions(static_cast<int32_t>(t), Vertices.data());
      }
    }
    TransformVertices();
    LastPoseTime = Time;
  } else {
    // No new pose: t falls back so PrevFramePos stays unchanged.
    t = PrevFramePos;
  }

  IDirect3DDevice7* dev = Device();
  // n is VertexCount clamped to 0..Vertices.size(), so a count from the model larger than the
  // buffer draws only what is there.
  const uint32_t n = static_cast<uint32_t>(std::clamp<int64_t>(VertexCount, 0, static_cast<int64_t>(Vertices.size())));
  if (dev && n > 0) DrawActorVertices(*this, *dev, n);
  if (m) MovementChanged = false;
  PrevFramePos = t;
}

// Moves the model positions just written into their place in the scene. It works in place, so it
// must follow a fresh pose request; run again on the same buffer it would move the vertices twice.
void TD3DActor::TransformVertices() {
  D3DMATRIX r;
  RotationMatrix(r, Current.Rotation.x, Current.Rotation.y, Current.Rotation.z, 1);
  if (!(Current.Scale > 0)) Current.Scale = 1;
  // The scale is the same on every axis, so multiplying it into the rotation gives the same result
  // in either order.
  if (Current.Scale != 1) {
    D3DMATRIX s;
    DiagonalMatrix(s, Current.Scale, Current.Scale, Current.Scale, 1);
    MatrixMultiply(r, s, r);
  }
  const float px = Current.Position.x, py = Current.Position.y, pz = Current.Position.z;
  const size_t n = static_cast<size_t>(std::clamp<int64_t>(VertexCount, 0, static_cast<int64_t>(Vertices.size())));
  D3DLVERTEX* v = Vertices.data();
  for (size_t i = 0; i < n; ++i) {
    const float x = v[i].x, y = v[i].y, z = v[i].z;
    // Row-vector form: each position times the matrix, then the actor's position added.
    v[i].x = x * r._11 + y * r._21 + z * r._31 + px;
    v[i].y = x * r._12 + y * r._22 + z * r._32 + py;
    v[i].z = x * r._13 + y * r._23 + z * r._33 + pz;
  }
  if (ShadeUntextured) ShadeByFaceNormals(n);
  UpdateCameraDistance();
  PoseDirty = false;
}

void TD3DActor::ShadeByFaceNormals(size_t count) {
  // One light from above, in front and a little to the left of a model
  // facing the camera; both sides of a triangle are lit alike (the actor
  // draws without culling, and models disagree on their winding).
  constexpr float kLx = -0.3f, kLy = 0.7f, kLz = -0.65f;
  const float light_length = std::sqrt(kLx * kLx + kLy * kLy + kLz * kLz);
  D3DLVERTEX* v = Vertices.data();
  // Vertices are taken as a triangle list, three at a time; one or two trailing vertices are left
  // uncoloured.
  for (size_t i = 0; i + 2 < count; i += 3) {
    const float ax = v[i + 1].x - v[i].x, ay = v[i + 1].y - v[i].y, az = v[i + 1].z - v[i].z;
    const float bx = v[i + 2].x - v[i].x, by = v[i + 2].y - v[i].y, bz = v[i + 2].z - v[i].z;
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // facing is the absolute cosine between the face normal and the light, 0 for a degenerate
    // triangle.
    const float facing = length > 0 ? std::fabs(nx * kLx + ny * kLy + nz * kLz) / (length * light_length) : 0;
    // 35 % ambient, the rest by the light: greys from 70 to 200.
    const auto grey = static_cast<uint32_t>(std::lround(200.0f * (0.35f + 0.65f * facing)));
    // Alpha 0xFF with the same grey in red, green and blue; a face at facing 0.5 gets lround(200 *
    // 0.675) = 135.
    const D3DCOLOR c = 0xFF000000u | grey << 16 | grey << 8 | grey;
    v[i].color = v[i + 1].color = v[i + 2].color = c;
  }
}

void TD3DActor::ChangeRange(uint16_t s, uint16_t e) {
  TD3DActorInfo& c = Current;
  // Keeps the time per frame when the old range runs forward: frames 10 to 13 over 2 s, changed to
  // 20 to 27, last 8 / 4 * 2 = 4 s. Otherwise the old duration is multiplied by e - s.
  if (c.AnimStart < c.AnimEnd)
    c.AnimDuration =
        static_cast<float>(static_cast<double>(e - s + 1) / (c.AnimEnd - c.AnimStart + 1) * c.AnimDuration);
  else
    c.AnimDuration = static_cast<float>(static_cast<double>(e - s) * c.AnimDuration);
  c.AnimStart = s;
  c.AnimEnd = e;
  // The new movement starts at its first frame.
  AnimStartTime = Scene ? Scene->SceneTime() : Time;
  PoseDirty = true;
  MovementChanged = true;
}

bool TD3DActor::SetMovement(int32_t index) {
  if (!Model || index < 0 || index >= Model->Movements.Count()) return false;
  // A negative frame from the model means the movement has no usable range.
  const int32_t s = Model->MovementStartFrame(index), e = Model->MovementEndFrame(index);
  if (s < 0 || e < 0) return false;
  // Asking for the range already playing changes nothing and returns false, so the clock is not
  // restarted.
  if (s == Current.AnimStart && e == Current.AnimEnd) return false;
  ChangeRange(static_cast<uint16_t>(s), static_cast<uint16_t>(e));
  return true;
}

bool TD3DActor::SetMovementByName(const std::string& text) {
  const std::string up = UpperCase(text);
  if (Model) {
    for (int i = 0; i < Model->Movements.Count(); ++i)
      if (UpperCase(Model->Movements.Name(i)) == up) return SetMovement(i);
  }
  // Otherwise a list of settings: "animstart=40, animend=45".
  int64_t s = Current.AnimStart, e = Current.AnimEnd;
  bool have_s = false, have_e = false;  // the first line of a name counts
  size_t pos = 0;
  while (pos <= up.size()) {
    size_t comma = up.find(',', pos);
    if (comma == std::string::npos) comma = up.size();
    std::string line;
    // Spaces and tabs are dropped inside each comma-separated part: " animstart = 40, animend=45"
    // gives ANIMSTART=40 and ANIMEND=45, frames 40 to 45.
    for (size_t i = pos; i < comma; ++i)
      if (up[i] != ' ' && up[i] != '\t') line += up[i];
    pos = comma + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), val = line.substr(eq + 1);
    char* end = nullptr;
    long long v = std::strtoll(val.c_str(), &end, 10);
    // Values outside 0..65535 or with trailing text are skipped, so a bad entry leaves that end of
    // the range as it was.
    if (val.empty() || *end != '\0' || v < 0 || v > 65535) continue;  // not an integer: absent
    if (key == "ANIMSTART" && !have_s)
      s = v, have_s = true;
    else if (key == "ANIMEND" && !have_e)
      e = v, have_e = true;
  }
  // The same range as now, including a text with no usable setting, returns false without
  // restarting the clock.
  if (s == Current.AnimStart && e == Current.AnimEnd) return false;
  ChangeRange(static_cast<uint16_t>(s), static_cast<uint16_t>(e));
  return true;
}

}  // namespace kestrane
