// The scene stream reader: the tagged layout (a texture table, then objects
// naming their textures by its lines) and the older untagged one (objects
// spelling their names out) go through one object reader, one tail reader and
// one finish.
//
// Scene streams are hostile input: every count and length is checked against
// the bytes that are there before anything is made, and any overrun is the
// stream error (EReadError "Stream read error").
#include <algorithm>
#include <cstring>

#include "core/binary_reader.h"
#include "core/core_messages.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "core/strutil.h"
#include "scene/map_sky.h"
#include "scene/map_things.h"
#include "scene/record_fields.h"
#include "scene/scene.h"
#include "scene/scene_stream.h"

namespace kestrane {

namespace {

// The scene's own fields, read through the bounds-checked reader from a
// memory stream that the objects read their records from as well.
class TSceneInput {
 public:
  explicit TSceneInput(TCustomMemoryStream& s) : s_(s) {}
  TCustomMemoryStream& Stream() { return s_; }
  int64_t Remaining() { return std::max<int64_t>(s_.GetSize() - s_.GetPosition(), 0); }

  template <class Fn>
  auto Take(Fn fn) {
    const int64_t pos = std::min(s_.GetPosition(), s_.GetSize());
    BinaryReader r(s_.Memory() + pos, static_cast<size_t>(s_.GetSize() - pos));
    try {
      auto v = fn(r);
      s_.SetPosition(pos + static_cast<int64_t>(r.Position()));
      return v;
    } catch (const EBinaryOverrun&) {
      ThrowStreamReadError();
    }
  }
  uint8_t U8() {
    return Take([](BinaryReader& r) { return r.U8(); });
  }
  int8_t I8() {
    return Take([](BinaryReader& r) { return r.I8(); });
  }
  int16_t I16() {
    return Take([](BinaryReader& r) { return r.I16(); });
  }
  int32_t I32() {
    return Take([](BinaryReader& r) { return r.I32(); });
  }
  // n characters, checked against the bytes there first.
  std::string Chars(uint64_t n) {
    return Take([n](BinaryReader& r) {
      r.Require(n, 1);
      std::string s(reinterpret_cast<const char*>(r.Current()), static_cast<size_t>(n));
      r.Skip(static_cast<size_t>(n));
      return s;
    });
  }
  // A length byte and that many characters.
  std::string ShortString() { return Chars(U8()); }
  // Characters up to a 0 byte (which is read too).
  std::string ZString() {
    return Take([](BinaryReader& r) {
      const uint8_t* p = r.Current();
      const void* z = std::memchr(p, 0, r.Remaining());
      if (!z) BinaryReader::Overrun();
      const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(z) - p);
      std::string s(reinterpret_cast<const char*>(p), n);
      r.Skip(n + 1);
      return s;
    });
  }

 private:
  TCustomMemoryStream& s_;
};

// The reader works on memory: a stream that is not a memory stream is read
// whole first, and its position set after what was read when the read ends,
// also when it fails.
class TStreamInMemory {
 public:
  explicit TStreamInMemory(TStream& stream) : stream_(stream), start_(stream.GetPosition()) {
    mem_ = dynamic_cast<TCustomMemoryStream*>(&stream);
    if (!mem_) {
      copy_ = std::make_unique<TMemoryStream>(stream.ReadAll());
      mem_ = copy_.get();
    }
  }
  ~TStreamInMemory() {
    if (copy_) stream_.SetPosition(start_ + copy_->GetPosition());
  }
  TStreamInMemory(const TStreamInMemory&) = delete;
  TStreamInMemory& operator=(const TStreamInMemory&) = delete;
  TCustomMemoryStream& Memory() { return *mem_; }

 private:
  TStream& stream_;
  const int64_t start_;
  TCustomMemoryStream* mem_ = nullptr;
  std::unique_ptr<TMemoryStream> copy_;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

void SortCacheByName(TNameObjectList<TDirect3DTexture2>& list) {
  std::vector<std::pair<std::string, TDirect3DTexture2*>> v;
  for (auto& [name, texture] : list) v.emplace_back(name, texture.get());
  std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return UpperCase(a.first) < UpperCase(b.first); });
  for (size_t i = 0; i < v.size(); ++i) {
    const int j = list.IndexOfObject(v[i].second);
    if (j != static_cast<int>(i)) list.Exchange(static_cast<int>(i), j);
  }
}

// The sections after the objects, each read only when bytes remain before it.
void ReadTail(TD3DScene& scene, TSceneInput& in, int32_t version) {
  TCustomMemoryStream& mem = in.Stream();
  in.I32();  // reserved
  if (in.Remaining() > 0) {
    const int32_t n = in.I32();
    for (int32_t i = 0; i < n; ++i) {
      std::string name = in.ShortString();
      std::string key = name;
      TStream* data = scene.GetDataStream(key);
      scene.CustomData.Add(name, std::make_unique<TCustomData>(mem, data, name, version));
    }
  }
  if (in.Remaining() > 0) {
    const int32_t n = in.I32();
    for (int32_t i = 0; i < n; ++i) in.ShortString();
  }
  if (in.Remaining() > 0) {
    const int32_t n = in.I32();
    for (int32_t i = 0; i < n; ++i) scene.Actions.push_back(std::make_unique<TD3DAction>(mem, &scene, version));
  }
  if (in.Remaining() > 0) {
    const int32_t n = in.I32();
    for (int32_t i = 0; i < n; ++i) scene.Lights.push_back(std::make_unique<TD3DSceneLight>(mem, version));
  }
}

// What one read of a scene stream sets up for as long as it runs: the names
// it reads confined to the scene's folders when the scene has a file (or is
// rebuilt from one), folder listings kept (the names are looked for in the
// same few folders), and, for the outermost read, the nested scene files
// read once for the whole load.
class TReadScope {
 public:
  explicit TReadScope(TD3DScene& scene)
      : scene_(scene), was_confined_(scene.NamesConfined), outermost_(!scene.Parent && !scene.NestedFiles) {
    scene.NamesConfined = was_confined_ || !scene.FileName.empty();
    if (!outermost_) return;
    scene.NestedLoads = 0;
    scene.NestedFilesRead = 0;
    scene.NestedBytes = 0;
    scene.NestedFiles = &nested_files_;
  }
  ~TReadScope() {
    if (outermost_) scene_.NestedFiles = nullptr;
    scene_.NamesConfined = was_confined_;
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  TD3DScene& scene_;
  const bool was_confined_;
  const bool outermost_;
  const TFolderListingCache listings_;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<uint8_t>>> nested_files_;
};

// The objects of a scene stream and the sections after them, read into the
// scene, each object turned by turn and then moved by move. With a texture
// table (the tagged layout) objects name their textures by its lines; without
// one (the older layout, version 0) they spell their names out.
class TSceneReader {
 public:
  TSceneReader(TD3DScene& scene, TCustomMemoryStream& mem, int32_t version, const TStringList* table,
               const D3DVECTOR& move, const D3DVECTOR& turn)
      : scene_(scene), mem_(mem), in_(mem), version_(version), table_(table), move_(move), turn_(turn) {}

  void Read() {
    const int32_t count = in_.I32();
    for (int32_t i = 0; i < count; ++i) {
      scene_.ProcessMessages();
      ReadObject();
    }
    ReadTail(scene_, in_, version_);
    scene_.RebuildSceneLinks();
    if (table_) SortCacheByName(scene_.Caches->Textures);
    scene_.RefreshView();
  }

 private:
  void ReadObject() {
    const uint8_t kind = in_.U8();
    if (kind == 0) return;
    std::string spelled;
    TTextureNames names;
    if (table_) {
      if (kind != kKindScene) ReadTablePairs(names);
    } else {
      spelled = in_.ShortString();
      names[0] = spelled;
      if (kind == kKindPolygon) ReadSpelledPairs(names);
    }
    std::string listed;
    std::unique_ptr<TD3DObject> object = MakeObject(kind, names, spelled, listed);
    if (!object) return;
    ++scene_.LastId;  // made for this scene
    // The older layout lists an object under the name it spells out first;
    // the tagged one under the name its texture or file resolved to.
    if (!table_) listed = spelled;
    // Zero offsets leave the object exactly as read.
    if (!VectorEqual(turn_, ZeroVector)) object->RotateXYZ(turn_.x, turn_.y, turn_.z);
    if (!VectorEqual(move_, ZeroVector)) object->MoveXYZ(move_.x, move_.y, move_.z);
    scene_.Objects.Add(listed, std::move(object));
  }

  // The tagged layout: a count of pairs, each two lines of the table.
  void ReadTablePairs(TTextureNames& names) {
    const int16_t pairs = in_.I16();
    // The names of an object are 192 pairs: a block of more is no scene's.
    if (pairs < 0 || pairs > kMaxTexturePairs) ThrowStreamReadError();
    for (int k = 0; k < pairs; ++k) {
      const int16_t a = in_.I16(), b = in_.I16();
      if (a >= 0 && a < table_->Count()) names[2 * k] = (*table_)[a];
      if (b >= 0 && b < table_->Count()) names[2 * k + 1] = (*table_)[b];
    }
  }

  // The older layout's polygon: after its first name, a pair count, the
  // second name of the first pair, then the further pairs.
  void ReadSpelledPairs(TTextureNames& names) {
    const int8_t m = in_.I8();
    names[1] = in_.ShortString();
    for (int k = 1; k < m; ++k) {
      names[2 * k] = in_.ShortString();
      names[2 * k + 1] = in_.ShortString();
    }
  }

  std::unique_ptr<TD3DObject> MakeObject(uint8_t kind, TTextureNames& names, const std::string& spelled,
                                         std::string& listed) {
    switch (kind) {
      case kKindQuadrangle: {
        listed = names[0];
        TDirect3DTexture2* texture = scene_.GetTexture(listed, true);
        auto q = std::make_unique<TD3DQuadrAngle>(mem_, scene_.DXDraw, texture, version_);
        q->Info.TextureName = listed;
        return q;
      }
      case kKindPolygon: {
        TTexturePairs textures;
        scene_.ResolveTextureNames(names, true, textures);
        auto p = std::make_unique<TD3DPolygon>(mem_, scene_.DXDraw, textures, version_);
        p->Info.Textures = names;
        listed = names[0];
        return p;
      }
      case kKindScene: return ReadNestedScene(spelled, listed);
      case kKindActor: {
        if (!table_) return nullptr;  // the older layout has no actors
        TTexturePairs textures;
        scene_.ResolveTextureNames(names, true, textures);
        auto a = std::make_unique<TD3DActor>(mem_, &scene_, textures, version_);
        a->Info.Textures = names;
        a->Current.Textures = names;
        listed = names[0];
        return a;
      }
      default: return nullptr;  // no record follows that could be read past
    }
  }

  // A nested scene: its file (a 0-ended string in the tagged layout, the
  // spelled name in the older one), its record, then the scene made and its
  // file loaded.
  std::unique_ptr<TD3DObject> ReadNestedScene(const std::string& spelled, std::string& listed) {
    TD3DSceneInfo info;
    const std::string file = table_ ? in_.ZString() : spelled;
    ReadFields(mem_, [&](auto& f) { SceneInfoFields(f, info); });
    info.FileName = scene_.CacheKey(file);
    listed = info.FileName;
    return TD3DScene::CreateNested(info, &scene_);
  }

  TD3DScene& scene_;
  TCustomMemoryStream& mem_;
  TSceneInput in_;
  const int32_t version_;
  const TStringList* table_;
  const D3DVECTOR move_, turn_;
};

}  // namespace

void TD3DScene::LoadFromStream(TStream& stream, int32_t) {
  ClearAll();
  ReadStream(stream, ZeroVector, ZeroVector);
}

void TD3DScene::LoadFromStreamKeep(TStream& stream) {
  ClearContents();
  ReadStream(stream, ZeroVector, ZeroVector);
}

void TD3DScene::ReadStream(TStream& stream, const D3DVECTOR& move, const D3DVECTOR& turn) {
  TStreamInMemory memory(stream);
  TCustomMemoryStream& mem = memory.Memory();
  const TReadScope scope(*this);
  TSceneInput in(mem);
  if (in.Remaining() < 9) return;
  const std::string tag = in.Chars(8);
  if (std::memcmp(tag.data(), kSceneStreamTag, 8) != 0) {
    mem.Seek(-8, soCurrent);
    ReadObjects(mem, move, turn);
    return;
  }
  const int32_t version = in.I32();
  VersionRead = version;
  const int32_t length = in.I32();
  if (length < 0) ThrowStreamReadError();
  TStringList lines;
  for (auto& l : SplitLines(in.Chars(static_cast<uint64_t>(length)))) lines.Add(std::move(l));
  PreloadTextures(lines, true);
  TSceneReader(*this, mem, version, &lines, move, turn).Read();
}

void TD3DScene::ReadObjects(TStream& stream, const D3DVECTOR& move, const D3DVECTOR& turn) {
  TStreamInMemory memory(stream);
  constexpr int32_t version = 0;  // every record of this layout
  VersionRead = version;
  TSceneReader(*this, memory.Memory(), version, nullptr, move, turn).Read();
}

}  // namespace kestrane
