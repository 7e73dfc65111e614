#pragma once
// One description of each scene record's fields drives everything done with
// the record: writing it to a scene stream, reading it back by the stream's
// version, and comparing two records (SameAs). A field list is a function
// template called with a visitor and one record (write, read) or two records
// (compare); the version decides which fields an older stream holds and how
// wide they are there.
//
// Visitors answer:
//   f(field...)            a field in the stream, compared exactly
//   f.template As<S>(...)  a field stored as type S in this version
//   f.Unc(field...)        a field in the stream that SameAs does not compare
//   f.String16(field...)   a 16-bit length and that many characters
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/stream.h"
#include "core/vecmath.h"
#include "scene/actor.h"
#include "scene/polygon_info.h"
#include "scene/quadrangle.h"
#include "scene/scene_object.h"

namespace kestrane {

namespace fields {

template <class T>
void Put(BinaryWriter& w, const T& v) {
  if constexpr (std::is_array_v<T>) {
    for (const auto& e : v) Put(w, e);
  } else if constexpr (std::is_same_v<T, D3DVECTOR>) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
  } else if constexpr (std::is_same_v<T, D3DLVERTEX>) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
    w.U32(v.dwReserved);
    w.U32(v.color);
    w.U32(v.specular);
    w.F32(v.tu);
    w.F32(v.tv);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.U8(v ? 1 : 0);
  } else if constexpr (std::is_same_v<T, float>) {
    w.F32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.F64(v);
  } else {
    static_assert(std::is_integral_v<T>, "field of an unknown type");
    if constexpr (sizeof(T) == 1)
      w.U8(static_cast<uint8_t>(v));
    else if constexpr (sizeof(T) == 2)
      w.U16(static_cast<uint16_t>(v));
    else if constexpr (sizeof(T) == 4)
      w.U32(static_cast<uint32_t>(v));
    else
      w.U64(static_cast<uint64_t>(v));
  }
}

template <class T>
void Get(BinaryReader& r, T& v) {
  if constexpr (std::is_array_v<T>) {
    for (auto& e : v) Get(r, e);
  } else if constexpr (std::is_same_v<T, D3DVECTOR>) {
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
  } else if constexpr (std::is_same_v<T, D3DLVERTEX>) {
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
    v.dwReserved = r.U32();
    v.color = r.U32();
    v.specular = r.U32();
    v.tu = r.F32();
    v.tv = r.F32();
  } else if constexpr (std::is_same_v<T, bool>) {
    v = r.U8() != 0;
  } else if constexpr (std::is_same_v<T, float>) {
    v = r.F32();
  } else if constexpr (std::is_same_v<T, double>) {
    v = r.F64();
  } else {
    static_assert(std::is_integral_v<T>, "field of an unknown type");
    if constexpr (sizeof(T) == 1)
      v = static_cast<T>(r.U8());
    else if constexpr (sizeof(T) == 2)
      v = static_cast<T>(r.U16());
    else if constexpr (sizeof(T) == 4)
      v = static_cast<T>(r.U32());
    else
      v = static_cast<T>(r.U64());
  }
}

template <class T>
bool Equal(const T& a, const T& b) {
  if constexpr (std::is_array_v<T>) {
    for (size_t i = 0; i < std::extent_v<T>; ++i)
      if (!Equal(a[i], b[i])) return false;
    return true;
  } else if constexpr (std::is_same_v<T, D3DVECTOR>) {
    return VectorEqual(a, b);
  } else {
    return a == b;
  }
}

}  // namespace fields

class TFieldWriter {
 public:
  explicit TFieldWriter(BinaryWriter& w) : w_(w) {}
  template <class T>
  void operator()(const T& v) {
    fields::Put(w_, v);
  }
  template <class S, class T>
  void As(const T& v) {
    fields::Put(w_, static_cast<S>(v));
  }
  template <class T>
  void Unc(const T& v) {
    fields::Put(w_, v);
  }
  void String16(const std::string& s) {
    const size_t n = s.size() < 65535 ? s.size() : 65535;
    w_.U16(static_cast<uint16_t>(n));
    w_.Bytes(s.data(), n);
  }

 private:
  BinaryWriter& w_;
};

class TFieldReader {
 public:
  explicit TFieldReader(BinaryReader& r) : r_(r) {}
  template <class T>
  void operator()(T& v) {
    fields::Get(r_, v);
  }
  template <class S, class T>
  void As(T& v) {
    S s{};
    fields::Get(r_, s);
    v = static_cast<T>(s);
  }
  template <class T>
  void Unc(T& v) {
    fields::Get(r_, v);
  }
  // The length is checked against the bytes there before anything is made.
  void String16(std::string& s) {
    const uint16_t n = r_.U16();
    r_.Require(n, 1);
    s.assign(reinterpret_cast<const char*>(r_.Current()), n);
    r_.Skip(n);
  }
  BinaryReader& Reader() { return r_; }

 private:
  BinaryReader& r_;
};

class TFieldComparer {
 public:
  template <class T>
  void operator()(const T& a, const T& b) {
    same = same && fields::Equal(a, b);
  }
  template <class S, class T>
  void As(const T& a, const T& b) {
    (*this)(a, b);
  }
  template <class T>
  void Unc(const T&, const T&) {}
  void String16(const std::string& a, const std::string& b) { same = same && a == b; }

  bool same = true;
};

// ---------------------------------------------------------------------------
// The field lists. R... is one record (write, read) or two (compare).

// Lights: before 116 the reach factor is not stored (it stays 0); before 102
// the specular colour is read but replaced by black (LightSpecularRule).
template <class F, class... R>
void LightFields(F& f, int32_t version, R&... r) {
  f(r.Id...);
  f(r.DiffuseColor...);
  f(r.SpecularColor...);
  f(r.Radius...);
  if (version >= 116) f(r.ReachFactor...);
  f(r.LightPosition...);
  f(r.LightMode...);
}

// Actions: the 55-byte in-memory image, padding and reserved bytes included
// (they are carried through unchanged).
template <class F, class... R>
void ActionFields(F& f, R&... r) {
  f(r.ActionKind...);
  f.Unc(r.pad0...);
  f(r.Id...);
  f(r.TargetKind...);
  f(r.TargetId...);
  f(r.Velocity...);
  f(r.TurnRate...);
  f(r.Period...);
  f(r.Transient...);
  f.Unc(r.Reserved...);
}

// Custom data: the name is stored by the scene file, not by the item.
template <class F, class... R>
void CustomDataFields(F& f, R&... r) {
  f(r.Id...);
}

// Quadrangles: before 100 the texture offsets and Transparent are absent.
// The texture name is stored by the scene file; Transparent is not compared.
template <class F, class... R>
void QuadrangleFields(F& f, int32_t version, R&... r) {
  f(r.Id...);
  f(r.Corner0...);
  f(r.Corner1...);
  f(r.Corner2...);
  f(r.Corner3...);
  f(r.FixedDistance...);
  f(r.Flags...);
  f(r.TexRepeatU...);
  f(r.TexRepeatV...);
  if (version >= 100) {
    f(r.TexOffsetU...);
    f(r.TexOffsetV...);
  }
  f(r.Color0...);
  f(r.Color1...);
  f(r.Color2...);
  f(r.Color3...);
  if (version >= 100) f.Unc(r.Transparent...);
}

// Actors: 66 bytes and the model name; the texture names are the scene file's.
template <class F, class... R>
void ActorFields(F& f, R&... r) {
  f(r.Id...);
  f(r.FixedDistance...);
  f(r.SkinPeriod...);
  f(r.Position...);
  f(r.Rotation...);
  f(r.Color...);
  f(r.Scale...);
  f(r.AnimStart...);
  f(r.AnimEnd...);
  f(r.AnimDuration...);
  f(r.Interpolate...);
  f(r.UpdateRate...);
  f(r.DrawDistance...);
  f(r.AnimateDistance...);
  f(r.TextureCount...);
  f.String16(r.ModelName...);
}

// Polygons, the scalar part (the merge-target byte before it and the
// vertices after it belong to the polygon's stream record). Before 100 the
// texture offsets and planar switch are absent, the two counts are one byte
// each and the skin period is a double.
template <class F, class... R>
void PolygonFields(F& f, int32_t version, R&... r) {
  f(r.Id...);
  f(r.Color...);
  f(r.TexRepeatU...);
  f(r.TexRepeatV...);
  if (version >= 100) {
    f(r.TexOffsetU...);
    f(r.TexOffsetV...);
    f(r.PlanarMapping...);
  }
  f(r.FixedDistance...);
  if (version >= 100) {
    f(r.VertexCount...);
    f(r.TextureCount...);
    f(r.SkinPeriod...);
  } else {
    f.template As<uint8_t>(r.VertexCount...);
    f.template As<uint8_t>(r.TextureCount...);
    f.template As<double>(r.SkinPeriod...);
  }
  f(r.PrimitiveType...);
  f(r.Passes...);
  f(r.CullMode...);
}

// Nested scenes: the 28 bytes after the file name.
template <class F, class... R>
void SceneInfoFields(F& f, R&... r) {
  f(r.Id...);
  f(r.Offset...);
  f(r.RotationOffset...);
}

// ---------------------------------------------------------------------------
// Driving a field list.

// The stream error of the scene readers.
[[noreturn]] void ThrowStreamReadError();

// Writes what fn(writer) visits to the stream in one piece.
template <class Fn>
void WriteFields(TStream& stream, Fn&& fn) {
  BinaryWriter w;
  TFieldWriter f(w);
  fn(f);
  stream.WriteBuffer(w.Data().data(), static_cast<int64_t>(w.Size()));
}

// A bounds-checked reader over the stream's bytes from its position: the
// memory itself for a memory stream, else a copy of the rest. Done moves the
// stream on by what was read. An overrun is the stream error (EReadError).
class TStreamFieldSource {
 public:
  explicit TStreamFieldSource(TStream& stream);
  BinaryReader& Reader() { return reader_; }
  void Done();

 private:
  TStream& stream_;
  int64_t start_;
  std::vector<uint8_t> copy_;
  BinaryReader reader_;
};

template <class Fn>
void ReadFields(TStream& stream, Fn&& fn) {
  TStreamFieldSource source(stream);
  try {
    TFieldReader f(source.Reader());
    fn(f);
  } catch (const EBinaryOverrun&) {
    ThrowStreamReadError();
  }
  source.Done();
}

template <class Fn>
bool SameFields(Fn&& fn) {
  TFieldComparer c;
  fn(c);
  return c.same;
}

// Record equality by the field lists (at the current stream version).
bool SameRecord(const TLightInfo& a, const TLightInfo& b);
bool SameRecord(const TActionInfo& a, const TActionInfo& b);
bool SameRecord(const TCustomDataInfo& a, const TCustomDataInfo& b);

}  // namespace kestrane
