/*
 * Holds a scene polygon: positions forming a triangle list, strip or fan, turned into lit vertices
 * and drawn in one or more texture passes. It is saved to and loaded from scene streams, and grows
 * by merging polygon, triangle and quadrangle records into one triangle list. SetVertexCount keeps
 * Info.Positions, Vertices and BaseColors the same length, Capacity, and BuildVertices refills
 * Vertices from the positions and Info. A merge target keeps each vertex's own colour and texture
 * coordinates, with the unlit colours in BaseColors, where other polygons derive them from Info.
 * Each change of vertex places bumps layout_version_, and each change of vertex data calls
 * Static.Changed().
 */
#include "scene/polygon.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/strutil.h"
#include "scene/record_fields.h"
#include "scene/scene.h"

namespace kestrane {

namespace {

// VertexCount is a 16-bit field: a polygon never holds more positions.
constexpr int32_t kMaxVertices = kPolygonMaxPositions;

// Any other type is drawn as a strip: PrepareTexture and AppendPolygon replace it.
bool IsPrimitive(int32_t t) {
  return t == kPrimitiveTriangleList || t == kPrimitiveTriangleStrip || t == kPrimitiveTriangleFan;
}

// Texture coordinate corners (a, b) of vertex i for the primitive type.
void GeneratedCorner(int32_t type, int32_t i, float& a, float& b) {
  // Corners repeat per triangle for a list and every four vertices for a strip. A fan's first
  // vertex stays (0,0), and the others cycle from index i % 4: vertex 1 gets (1,0), 2 gets (1,1),
  // 3 gets (0,1), 4 gets (1,1) again.
  a = b = 0;
  if (type == kPrimitiveTriangleList) {
    static const float t[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    a = t[i % 3][0], b = t[i % 3][1];
  } else if (type == kPrimitiveTriangleStrip) {
    static const float t[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    a = t[i % 4][0], b = t[i % 4][1];
  } else if (type == kPrimitiveTriangleFan && i > 0) {
    static const float t[4][2] = {{1, 1}, {1, 0}, {1, 1}, {0, 1}};
    a = t[i % 4][0], b = t[i % 4][1];
  }
}

// Lit vertices of positions as a polygon that is not a merge target makes them.
void FillVertices(const TD3DPolygonInfo& r, const D3DVECTOR* pos, int32_t n, D3DLVERTEX* out, bool keep_tex) {
  // One colour for every vertex, taken from r.Color.
  const D3DCOLOR c = ColorToRGBA(r.Color, 0);
  for (int32_t i = 0; i < n; ++i) {
    // With keep_tex the coordinates already in out are kept, so out must hold filled vertices
    // then.
    float tu = out[i].tu, tv = out[i].tv;
    if (!keep_tex) {
      // Planar mapping projects onto the x–z plane: with TexRepeatU 0.5 and TexOffsetU 0, a vertex
      // at x = 4 gets tu = 2.
      if (r.PlanarMapping) {
        tu = r.TexRepeatU * pos[i].x + r.TexOffsetU;
        tv = r.TexRepeatV * pos[i].z + r.TexOffsetV;
      } else {
        float a, b;
        GeneratedCorner(r.PrimitiveType, i, a, b);
        tu = r.TexRepeatU * a + r.TexOffsetU;
        tv = r.TexRepeatV * b + r.TexOffsetV;
      }
    }
    LitVertex(c, 0, out[i], pos[i].x, pos[i].y, pos[i].z, tu, tv);
  }
}

// The order in which a strip or fan's items become a list's: index triples.
template <class Fn>
void ForEachListTriangle(int32_t type, int32_t n, Fn&& fn) {
  // Odd strip triangles swap their last two indices so every triangle keeps the same winding. A
  // five-vertex strip gives (0,1,2), (1,3,2), (2,3,4), and a fan of five gives (0,1,2), (0,2,3),
  // (0,3,4); fewer than three vertices give none.
  for (int32_t i = 0; i + 2 < n; ++i) {
    if (type == kPrimitiveTriangleStrip) {
      if (i % 2 == 0)
        fn(i, i + 1, i + 2);
      else
        fn(i, i + 2, i + 1);
    } else {
      fn(0, i + 1, i + 2);
    }
  }
}

// Atomic, so polygons made on different threads still get distinct serials; the first polygon gets
// 1.
std::atomic<uint64_t> g_polygon_serial{0};

float Distance3(const D3DVECTOR& a, const D3DVECTOR& b) {
  D3DVECTOR d;
  VectorSub(a, b, d);
  return VectorLength(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TD3DPolygon::TD3DPolygon(TDXDraw* owner, const TTexturePairs& pairs, const TD3DPolygonInfo& info)
    : serial_(++g_polygon_serial) {
  MergeFlag = false;
  Capacity = 0;
  Info = info;
  Info.Positions.clear();
  // The record's count is clamped to 0..kMaxVertices and written back. Capacity is 0 here, so
  // SetVertexCount makes zeroed arrays of that length, and positions beyond it are dropped.
  const int32_t n = std::clamp<int32_t>(info.VertexCount, 0, kMaxVertices);
  Info.VertexCount = static_cast<int16_t>(n);
  SetVertexCount(n);
  // A record that counts more positions than it holds gets the rest at the origin.
  std::copy_n(info.Positions.begin(), std::min<size_t>(info.Positions.size(), static_cast<size_t>(n)),
              Info.Positions.begin());
  // Info is complete here, so the vertices get their texture coordinates from the record's own
  // mapping.
  BuildVertices(false);
  TakePairsAndConstruct(owner, pairs);
}

TD3DPolygon::TD3DPolygon(TStream& stream, TDXDraw* owner, const TTexturePairs& pairs, int32_t version)
    : serial_(++g_polygon_serial) {
  // Capacity starts at 0 so the load's SetVertexCount always makes fresh arrays.
  Capacity = 0;
  LoadFromStream(stream, version);
  TakePairsAndConstruct(owner, pairs);
}

void TD3DPolygon::TakePairsAndConstruct(TDXDraw* owner, const TTexturePairs& pairs) {
  TexturePairs = pairs;
  Construct(owner, TexturePairs[0]);
}

// Emptying the arrays through SetVertexCount also marks the static buffer changed.
TD3DPolygon::~TD3DPolygon() { SetVertexCount(0); }

void TD3DPolygon::PrepareTexture() {
  // With a Texture the picture is given a new bitmap; without one a texture of Info.Color is made
  // for all four corners.
  if (Texture)
    Picture->SetGraphic(std::make_unique<TBitmap>());
  else
    MakeColorTexture(Info.Color, Info.Color, Info.Color, Info.Color);
  if (!IsPrimitive(Info.PrimitiveType)) Info.PrimitiveType = kPrimitiveTriangleStrip;
}

void TD3DPolygon::SetVertexCount(int32_t n) {
  // The same count leaves every array as it is. Any other count zero-fills all three arrays, so
  // callers that need the old contents copy them first.
  n = std::clamp<int32_t>(n, 0, kMaxVertices);
  if (n == Capacity) return;
  ++layout_version_;
  Static.Changed();
  Info.Positions.assign(static_cast<size_t>(n), D3DVECTOR{0, 0, 0});
  Vertices.assign(static_cast<size_t>(n), D3DLVERTEX{});
  BaseColors.assign(static_cast<size_t>(n), TBaseColor{});
  Capacity = n;
}

void TD3DPolygon::BuildVertices(bool keep_tex_coords) {
  std::vector<D3DLVERTEX> saved;
  // A merge target's colours and texture coordinates are saved and put back, so only its positions
  // come from Info.
  if (MergeTarget) saved = Vertices;
  FillVertices(Info, Info.Positions.data(), Capacity, Vertices.data(), keep_tex_coords);
  if (MergeTarget) {
    for (int32_t i = 0; i < Capacity; ++i) {
      Vertices[i].color = saved[i].color;
      Vertices[i].specular = saved[i].specular;
      Vertices[i].tu = saved[i].tu;
      Vertices[i].tv = saved[i].tv;
    }
  }
  Static.Changed();
}

// ---------------------------------------------------------------------------
// Geometry

void TD3DPolygon::UpdateBounds() { BoundingSphere(Vertices.data(), Capacity, BoundRadius, BoundCenter); }

void TD3DPolygon::Move(const D3DVECTOR& v) {
  // Texture coordinates are kept, so a planar-mapped texture moves with the polygon rather than
  // being projected again; bounds are recomputed later.
  for (auto& p : Info.Positions) VectorAdd(p, v, p);
  ++layout_version_;  // the vertices are elsewhere: ranges known by place no longer hold
  BuildVertices(true);
  BoundsDirty = true;
}

void TD3DPolygon::Rotate(const D3DVECTOR& v) {
  D3DMATRIX m;
  RotationMatrix(m, v.x, v.y, v.z, 1);
  for (auto& p : Info.Positions) {
    // The position is read from a copy because p is also the output.
    const D3DVECTOR q = p;
    TransformPoint(p, q, m);
  }
  ++layout_version_;
  BuildVertices(true);
  BoundsDirty = true;
}

float TD3DPolygon::UpdateDistance(const D3DVECTOR& camera) {
  const int32_t n = std::min<int32_t>(Info.VertexCount, Capacity);
  // A fixed distance of 50001 or more is used as the distance itself, whatever the camera.
  if (Info.FixedDistance >= 50001) {
    Distance = static_cast<float>(Info.FixedDistance);
  } else if (n <= 0) {
    Distance = 0;
  } else if (Info.PrimitiveType == kPrimitiveTriangleList || Info.PrimitiveType == kPrimitiveTriangleStrip) {
    // Lists and strips measure to the mean of the first, middle and last positions; for six
    // positions that is p[0], p[3] and p[5].
    const auto& p = Info.Positions;
    D3DVECTOR m;
    VectorAdd(p[0], p[n / 2], m);
    VectorAdd(m, p[n - 1], m);
    VectorDivide(m, m, 3);
    Distance = Distance3(camera, m);
  } else if (Info.PrimitiveType == kPrimitiveTriangleFan) {
    // A fan measures to its hub.
    Distance = Distance3(camera, Info.Positions[0]);
  } else {
    Distance = 0;
  }
  return Distance;
}

void TD3DPolygon::GetAnchor(D3DVECTOR& out, float z_offset) {
  // An empty polygon anchors at the origin.
  if (Capacity == 0 || Info.VertexCount <= 0) {
    out = ZeroVector;
    return;
  }
  out = Info.Positions[0];
  out.z -= z_offset;
}

void TD3DPolygon::ApplyLight(TD3DSceneLight& light) {
  D3DVECTOR a;
  GetAnchor(a, 0);
  // A polygon that is not a merge target has every vertex lit from Info.Color.
  if (!MergeTarget) {
    const COLORREF base = Info.Color;
    ApplyLightToVertices(light, a, Vertices.data(), Capacity, &base, true);
    Static.Changed();
    return;
  }
  // A merge target lights each vertex from its own colour as it came (turned
  // back from the device layout into a COLORREF), never from a colour an
  // earlier light left in the vertex.
  std::vector<COLORREF> base(static_cast<size_t>(Capacity));
  for (int32_t i = 0; i < Capacity; ++i) {
    const D3DCOLOR c = BaseColors[i].diffuse;
    // Swaps the red and blue bytes and drops alpha: 0xFF102030 becomes 0x00302010.
    base[i] = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
  }
  ApplyLightToVertices(light, a, Vertices.data(), Capacity, base.data(), false);
  Static.Changed();
}

// ---------------------------------------------------------------------------
// Textures and counts

int32_t TD3DPolygon::CurrentTexturePair() {
  // Pair k is trunc(TextureCount × Time / SkinPeriod) mod TextureCount: with 4 textures, a period
  // of 2 and Time 3.2, 6.4 truncates to 6, which gives pair 2. A zero period or count always shows
  // pair 0.
  if (Info.SkinPeriod == 0 || Info.TextureCount <= 0) return 0;
  double k = std::fmod(std::trunc(Info.TextureCount * Time / Info.SkinPeriod), Info.TextureCount);
  // A non-finite result, such as fmod of an infinite product, shows pair 0.
  if (!std::isfinite(k)) return 0;
  // A negative period would give a negative pair; count it from the end.
  if (k < 0) k += Info.TextureCount;
  return static_cast<int32_t>(k);
}

void TD3DPolygon::GetTextureName(std::string& out) {
  const int32_t k = CurrentTexturePair();
  // Pair k is named by Textures[2k]; a pair beyond the name array has no name.
  out = (k >= 0 && 2 * k < kTextureNameCount) ? Info.Textures[2 * k] : std::string();
}

void TD3DPolygon::PairTextures(int32_t k, TDirect3DTexture2*& first, TDirect3DTexture2*& second) {
  // Pair k is the textures at 2k and 2k + 1; an index outside the names gives none.
  const bool named = k >= 0 && 2 * k + 1 < kTextureNameCount;
  first = named ? TexturePairs[2 * k] : nullptr;
  second = named ? TexturePairs[2 * k + 1] : nullptr;
  // A pair without textures (more pairs counted than named) shows the base texture.
  if (!first) first = Texture;
  // A single texture fills both halves, which DrawWithPasses and DrawPasses treat as one-texture
  // drawing.
  if (!second) second = first;
}

void TD3DPolygon::CollectTextureNames(std::vector<std::string>& list) {
  CollectPairNames(Info.Textures, Info.TextureCount, list);
}

int32_t TD3DPolygon::BaseTriangleCount() const {
  const int32_t n = std::min<int32_t>(Info.VertexCount, Capacity);
  switch (Info.PrimitiveType) {
    // Counts from the vertices actually held: a list of 7 has 2 triangles, and a strip or fan of 7
    // has 5.
    case kPrimitiveTriangleList: return n / 3;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan: return std::max(n - 2, 0);
    default: return 0;
  }
}

namespace {
// How many times the vertices are drawn. Passes 0 draws once with the base
// texture, so it counts as one pass.
int32_t DrawPasses(uint8_t passes, bool two_textures) {
  // Below 16 the value is the pass count, so 3 draws three times. From 16 up it is a mode that
  // draws twice with two distinct textures and once otherwise.
  if (passes < 16) return std::max<int32_t>(passes, 1);
  return two_textures ? 2 : 1;
}
}  // namespace

int32_t TD3DPolygon::GetVertexCount() {
  TDirect3DTexture2 *first, *second;
  PairTextures(CurrentTexturePair(), first, second);
  // Vertices drawn over all passes: 3 passes of 12 vertices count 36.
  return DrawPasses(Info.Passes, first != second) * std::min<int32_t>(Info.VertexCount, Capacity);
}

int32_t TD3DPolygon::GetTriangleCount() {
  TDirect3DTexture2 *first, *second;
  PairTextures(CurrentTexturePair(), first, second);
  return DrawPasses(Info.Passes, first != second) * BaseTriangleCount();
}

// ---------------------------------------------------------------------------
// Drawing

template <class Fn>
void TD3DPolygon::DrawWithPasses(IDirect3DDevice7* dev, Fn&& draw) {
  // The cull mode is set before every draw. A non-empty generated picture, or Passes 0, draws once
  // with Texture.
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, Info.CullMode);
  const TGraphic* g = Picture ? Picture->Graphic() : nullptr;
  const bool generated = g && !g->Empty();
  if (Info.Passes > 0 && !generated) {
    TDirect3DTexture2 *first, *second;
    PairTextures(CurrentTexturePair(), first, second);
    if (Info.Passes >= 16) {
      // In the 16-and-up mode, one texture gives a single draw colour keyed on 0. Two textures
      // give two blended draws, the second texture and then the first, with different factors.
      if (first == second) {
        if (first) first->SetTransparentColor(0);
        dev->SetTexture(0, first);
        draw();
      } else {
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVSRCCOLOR);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR);
        dev->SetTexture(0, second);
        draw();
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVDESTCOLOR);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        dev->SetTexture(0, first);
        draw();
      }
    } else {
      // Passes 1 to 15 blend the pair's first texture that many times with the same factors each
      // time; alpha blending is turned off after every blended path.
      dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
      dev->SetTexture(0, first);
      dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVSRCCOLOR);
      dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR);
      for (int i = 0; i < Info.Passes; ++i) draw();
    }
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  } else {
    dev->SetTexture(0, Texture);
    draw();
  }
}

void TD3DPolygon::DoDraw() {
  IDirect3DDevice7* dev = Device();
  // The count is clamped to Capacity, so a VertexCount past the arrays never reads beyond
  // Vertices.
  const uint32_t n = static_cast<uint32_t>(std::clamp<int32_t>(Info.VertexCount, 0, Capacity));
  if (!dev || n == 0) return;
  DrawWithPasses(dev,
                 [&] { Static.Draw(*dev, static_cast<D3DPRIMITIVETYPE>(Info.PrimitiveType), Vertices.data(), n); });
}

void TD3DPolygon::DrawRanges(const uint32_t* firsts, const uint32_t* counts, uint32_t ranges) {
  IDirect3DDevice7* dev = Device();
  const uint32_t n = static_cast<uint32_t>(std::clamp<int32_t>(Info.VertexCount, 0, Capacity));
  // Zero ranges draw nothing; the ranges go to Static together with the whole vertex array.
  if (!dev || n == 0 || ranges == 0) return;
  DrawWithPasses(dev, [&] {
    Static.DrawRanges(*dev, static_cast<D3DPRIMITIVETYPE>(Info.PrimitiveType), Vertices.data(), n, firsts, counts,
                      ranges);
  });
}

// ---------------------------------------------------------------------------
// Records and streams

void TD3DPolygon::GetInfo(TD3DPolygonInfo& out) const {
  // Positions are read back from the vertices, as many as VertexCount clamped to Capacity.
  out = Info;
  const int32_t n = std::clamp<int32_t>(Info.VertexCount, 0, Capacity);
  out.Positions.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out.Positions[i] = MakeVector(Vertices[i].x, Vertices[i].y, Vertices[i].z);
}

bool TD3DPolygon::SameAs(TD3DObject& other) {
  // Besides the shared fields, the named textures must match ignoring case, and every position
  // must match exactly and in order.
  if (!TD3DObject::SameAs(other)) return false;
  auto* o = dynamic_cast<TD3DPolygon*>(&other);
  if (!o) return false;
  if (!SameFields([&](auto& f) { PolygonFields(f, kSceneStreamVersion, Info, o->Info); })) return false;
  for (int i = 0; i < 2 * Info.TextureCount && i < kTextureNameCount; ++i)
    if (!SameText(Info.Textures[i], o->Info.Textures[i])) return false;
  TD3DPolygonInfo mine, theirs;
  GetInfo(mine);
  o->GetInfo(theirs);
  if (mine.Positions.size() != theirs.Positions.size()) return false;
  for (size_t i = 0; i < mine.Positions.size(); ++i)
    if (!VectorEqual(mine.Positions[i], theirs.Positions[i])) return false;
  return true;
}

void TD3DPolygon::SaveToStream(TStream& stream) {
  WriteFields(stream, [&](auto& f) {
    // The count is written clamped to what the arrays hold.
    const int32_t n = std::clamp<int32_t>(Info.VertexCount, 0, Capacity);
    TD3DPolygonInfo r = Info;
    r.VertexCount = static_cast<int16_t>(n);
    // The merge-target flag comes first; LoadFromStream reads it from version 108 on.
    f(MergeTarget);
    PolygonFields(f, kSceneStreamVersion, r);
    for (int32_t i = 0; i < n; ++i) {
      // A merge target writes its whole vertices with the unlit colours from BaseColors, so
      // lighting is not saved; other polygons write positions only.
      if (MergeTarget) {
        D3DLVERTEX v = Vertices[i];
        v.color = BaseColors[i].diffuse;
        v.specular = BaseColors[i].specular;
        f(v);
      } else {
        f(Info.Positions[i]);
      }
    }
  });
}

void TD3DPolygon::LoadFromStream(TStream& stream, int32_t version) {
  TD3DPolygonInfo r;
  // Starting from the current names keeps any that PolygonFields does not read for this version.
  r.Textures = Info.Textures;
  bool merge_target = false;
  std::vector<D3DLVERTEX> lit;
  std::vector<D3DVECTOR> positions;
  ReadFields(stream, [&](auto& f) {
    if (version >= 108) f(merge_target);
    PolygonFields(f, version, r);
    // A negative count is refused before it is used as a size.
    if (r.VertexCount < 0) ThrowStreamReadError();
    // The count is checked against the bytes there before anything is made.
    BinaryReader& rd = f.Reader();
    rd.Require(static_cast<uint64_t>(r.VertexCount), merge_target ? sizeof(D3DLVERTEX) : sizeof(D3DVECTOR));
    if (merge_target) {
      lit.resize(static_cast<size_t>(r.VertexCount));
      for (auto& v : lit) f(v);
    } else {
      positions.resize(static_cast<size_t>(r.VertexCount));
      for (auto& p : positions) f(p);
    }
  });
  if (version >= 107) MergeFlag = merge_target;
  MergeTarget = merge_target;
  // Capacity is reset so SetVertexCount makes fresh arrays of the read count.
  Info = std::move(r);
  Info.Positions.clear();
  Vertices.clear();
  Capacity = 0;
  SetVertexCount(Info.VertexCount);
  // A merge target takes its vertices as read, with their colours as its base colours; other
  // polygons rebuild their vertices from the positions.
  if (merge_target) {
    for (int32_t i = 0; i < Capacity; ++i) {
      Vertices[i] = lit[i];
      BaseColors[i] = {lit[i].color, lit[i].specular};
      Info.Positions[i] = MakeVector(lit[i].x, lit[i].y, lit[i].z);
    }
  } else {
    std::copy(positions.begin(), positions.end(), Info.Positions.begin());
    BuildVertices(false);
  }
  ++layout_version_;
  Static.Changed();
}

// ---------------------------------------------------------------------------
// Conversion, merging and splitting

bool TD3DPolygon::ToTriangleList() {
  const int32_t type = Info.PrimitiveType;
  // A list needs no conversion and an unknown type gets none; with fewer than three vertices, only
  // an empty polygon counts as converted.
  if (type == kPrimitiveTriangleList) return true;
  if (type != kPrimitiveTriangleStrip && type != kPrimitiveTriangleFan) return false;
  const int32_t n = std::clamp<int32_t>(Info.VertexCount, 0, Capacity);
  if (n < 3) return n == 0;
  // A merge target keeps each vertex's own colour and texture coordinates
  // through the conversion (the positions alone would lose them).
  const std::vector<D3DLVERTEX> old = Vertices;
  const std::vector<TBaseColor> old_base = BaseColors;
  // A strip or fan of n vertices becomes n − 2 triangles of 3(n − 2) vertices, so five become
  // nine; the copies above are needed because SetVertexCount zero-fills.
  const int32_t m = 3 * (n - 2);
  std::vector<int> order;
  order.reserve(static_cast<size_t>(m));
  ForEachListTriangle(type, n, [&](int a, int b, int c) { order.insert(order.end(), {a, b, c}); });
  SetVertexCount(m);
  for (int32_t i = 0; i < m; ++i) {
    Vertices[i] = old[order[i]];
    BaseColors[i] = old_base[order[i]];
    Info.Positions[i] = MakeVector(Vertices[i].x, Vertices[i].y, Vertices[i].z);
  }
  Info.VertexCount = static_cast<int16_t>(m);
  Info.PrimitiveType = kPrimitiveTriangleList;
  ++layout_version_;
  // A polygon that is not a merge target gets fresh list-corner texture coordinates; a merge
  // target keeps what was copied.
  BuildVertices(false);
  BoundsDirty = true;
  return true;
}

bool TD3DPolygon::CanMerge(const TMergeRecord& record) {
  if (const auto* r = record.Get<TD3DPolygonInfo>()) {
    // A polygon that is not a merge target only takes a record with the same colour, texture
    // transform and fixed distance, both planar-mapped so coordinates follow position.
    if (!MergeTarget &&
        (Info.Color != r->Color || Info.TexRepeatU != r->TexRepeatU || Info.TexRepeatV != r->TexRepeatV ||
         Info.TexOffsetU != r->TexOffsetU || Info.TexOffsetV != r->TexOffsetV ||
         Info.FixedDistance != r->FixedDistance || !Info.PlanarMapping || !r->PlanarMapping))
      return false;
    // The combined count must stay below kMaxVertices − 1.
    if (Info.VertexCount + r->VertexCount > kMaxVertices - 1) return false;
    if (Info.TextureCount != r->TextureCount) return false;
    // The skin period only matters when there is more than one texture to cycle.
    if (Info.SkinPeriod != r->SkinPeriod && Info.TextureCount > 1) return false;
    if (Info.Passes != r->Passes || Info.CullMode != r->CullMode) return false;
    for (int i = 0; i < 2 * Info.TextureCount && i < kTextureNameCount; ++i)
      if (!SameText(Info.Textures[i], r->Textures[i])) return false;
    return true;
  }
  // Triangles join only a merge target with the same first texture name.
  if (const auto* r = record.Get<TD3DTriangleInfo>()) return MergeTarget && SameText(Info.Textures[0], r->TextureName);
  // Any other record is read as a quadrangle.
  const auto& q = *record.Get<TD3DQuadrangleInfo>();
  if (!SameText(q.TextureName, Info.Textures[0]) || Info.TextureCount > 1 || Info.VertexCount > 32760) return false;
  // Quad flag bit 0 set needs cull mode 1; clear needs 3.
  if (Info.CullMode != ((q.Flags & 1) ? 1u : 3u)) return false;
  if (MergeTarget) return true;
  // A polygon that is not a merge target also needs all four corner colours equal to its colour,
  // and the same texture transform.
  return q.Color0 == Info.Color && q.Color1 == Info.Color && q.Color2 == Info.Color && q.Color3 == Info.Color &&
         q.TexRepeatU == Info.TexRepeatU && q.TexRepeatV == Info.TexRepeatV && q.TexOffsetU == Info.TexOffsetU &&
         q.TexOffsetV == Info.TexOffsetV;
}

bool TD3DPolygon::Merge(const TMergeRecord& record) {
  if (const auto* q = record.Get<TD3DQuadrangleInfo>()) return AppendQuad(*q);
  if (const auto* p = record.Get<TD3DPolygonInfo>()) return AppendPolygon(*p);
  return AppendTriangle(*record.Get<TD3DTriangleInfo>());
}

void TD3DPolygon::AppendVertices(const D3DLVERTEX* v, int32_t n) {
  // Entries past the clamped count are dropped before appending. Appended vertices keep their own
  // colour and texture coordinates, and those colours become their base colours.
  const int32_t at = std::clamp<int32_t>(Info.VertexCount, 0, Capacity);
  Vertices.resize(static_cast<size_t>(at));
  BaseColors.resize(static_cast<size_t>(at));
  Info.Positions.resize(static_cast<size_t>(at));
  for (int32_t i = 0; i < n; ++i) {
    Vertices.push_back(v[i]);
    BaseColors.push_back({v[i].color, v[i].specular});
    Info.Positions.push_back(MakeVector(v[i].x, v[i].y, v[i].z));
  }
  Capacity = at + n;
  Info.VertexCount = static_cast<int16_t>(Capacity);
  BoundsDirty = true;
  // Records the appended range as its first index and count.
  last_append_first_ = at;
  last_append_count_ = n;
  Static.Changed();
}

bool TD3DPolygon::AppendTriangle(const TD3DTriangleInfo& record) {
  ToTriangleList();
  // The list conversion comes first; refusing at 32764 or more keeps the count within the 16-bit
  // field after three more.
  if (Info.VertexCount >= 32764) return false;
  AppendVertices(record.Vertices, 3);
  return true;
}

bool TD3DPolygon::AppendQuad(const TD3DQuadrangleInfo& record) {
  ToTriangleList();
  // Refusing at 32761 or more leaves room for six vertices.
  if (Info.VertexCount >= 32761) return false;
  std::array<D3DLVERTEX, 4> q;
  TD3DQuadrAngle::MakeVertices(record, q);
  // The quad's four corners become two triangles, (0,1,2) and (1,3,2).
  const D3DLVERTEX six[6] = {q[0], q[1], q[2], q[1], q[3], q[2]};
  AppendVertices(six, 6);
  return true;
}

bool TD3DPolygon::AppendPolygon(const TD3DPolygonInfo& record) {
  ToTriangleList();
  // The record as a triangle list with the lit vertices it would make itself.
  const int32_t n = std::clamp<int32_t>(record.VertexCount, 0,
                                        static_cast<int32_t>(std::min<size_t>(record.Positions.size(), kMaxVertices)));
  TD3DPolygonInfo r = record;
  r.PrimitiveType = IsPrimitive(record.PrimitiveType) ? record.PrimitiveType : kPrimitiveTriangleStrip;
  std::vector<D3DVECTOR> pos;
  if (r.PrimitiveType == kPrimitiveTriangleList) {
    pos.assign(record.Positions.begin(), record.Positions.begin() + n);
  } else if (n >= 3) {
    ForEachListTriangle(r.PrimitiveType, n, [&](int a, int b, int c) {
      pos.push_back(record.Positions[a]);
      pos.push_back(record.Positions[b]);
      pos.push_back(record.Positions[c]);
    });
  }
  r.PrimitiveType = kPrimitiveTriangleList;
  const int32_t m = static_cast<int32_t>(pos.size());
  // The whole record is refused when the sum reaches kMaxVertices, and nothing is appended then.
  if (Info.VertexCount + m >= kMaxVertices) return false;
  std::vector<D3DLVERTEX> lit(static_cast<size_t>(m));
  // Vertices are lit and textured as the record would do itself, using list corners for generated
  // coordinates.
  FillVertices(r, pos.data(), m, lit.data(), false);
  AppendVertices(lit.data(), m);
  return true;
}

std::vector<TD3DPolygonInfo> TD3DPolygon::SplitToTriangles() const {
  std::vector<TD3DPolygonInfo> pieces;
  const int32_t n = std::clamp<int32_t>(Info.VertexCount, 0, Capacity);
  // Fewer than three vertices give no pieces.
  if (n < 3) return pieces;
  TD3DPolygonInfo base;
  GetInfo(base);
  // These positions come from the vertices, through GetInfo.
  const std::vector<D3DVECTOR> p = std::move(base.Positions);
  base.Positions.clear();
  base.VertexCount = 3;
  auto piece = [&](const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c, int32_t type, bool flip) {
    TD3DPolygonInfo r = base;
    r.Positions = {a, b, c};
    r.PrimitiveType = type;
    // A reversed piece mirrors its generated texture coordinates by negating the repeats.
    if (flip && !r.PlanarMapping) {
      r.TexRepeatU = -r.TexRepeatU;
      r.TexRepeatV = -r.TexRepeatV;
    }
    pieces.push_back(std::move(r));
  };
  switch (Info.PrimitiveType) {
    case kPrimitiveTriangleList:
      // A list's leftover one or two vertices are dropped.
      for (int32_t i = 0; i + 2 < n; i += 3) piece(p[i], p[i + 1], p[i + 2], kPrimitiveTriangleList, false);
      break;
    case kPrimitiveTriangleStrip:
      // Strip triangle i uses i − 1, i, i + 1; even ones are stored reversed, e.g. i = 2 as (p3,
      // p2, p1), and flipped.
      for (int32_t i = 1; i <= n - 2; ++i) {
        if (i % 2 == 1)
          piece(p[i - 1], p[i], p[i + 1], kPrimitiveTriangleStrip, false);
        else
          piece(p[i + 1], p[i], p[i - 1], kPrimitiveTriangleStrip, true);
      }
      break;
    case kPrimitiveTriangleFan:
      // Fan pieces take the strip type, each as p[0], p[i], p[i + 1].
      for (int32_t i = 1; i <= n - 2; ++i) piece(p[0], p[i], p[i + 1], kPrimitiveTriangleStrip, false);
      break;
    default: break;
  }
  return pieces;
}

}  // namespace kestrane
