// Scene streams and files: the writer, the reader of the tagged layout and of
// the older untagged one, scene files, the program's own archive, scene
// resources, and the entry into the map importer for game WADs.
//
// Scene streams are hostile input: every count and length is checked against
// the bytes that are there before anything is made, and any overrun is the
// stream error (EReadError "Stream read error").
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "archives/sub_stream.h"
#include "archives/wad.h"
#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/core_messages.h"
#include "core/file_replace.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "core/strutil.h"
#include "scene/doom_map_import.h"
#include "scene/record_fields.h"
#include "scene/scene.h"
#include "scene/scene_messages.h"
#include "core/tr.h"

#ifndef KESTRANE_SOURCE_DIR
#define KESTRANE_SOURCE_DIR ""
#endif
#ifndef KESTRANE_BINARY_DIR
#define KESTRANE_BINARY_DIR ""
#endif

namespace kestrane {

namespace {

constexpr char kTag[8] = {'D', '3', 'D', 'W', 'O', 'R', 'L', 'D'};
constexpr int kMaxPairs = kTextureNameCount / 2;
// Nested scenes name their own files; a chain deeper than this is refused
// (a scene that includes itself would otherwise never end).
constexpr int kMaxNesting = 16;
// How many nested scenes one load may make in all: depth alone lets a few
// small files that each name the next several times ask for millions.
constexpr int kMaxNestedLoads = 1024;
// The longest scene stream read out of the program's own archive.
constexpr int32_t kMaxSceneStreamBytes = 128 << 20;
// How many bytes of scene streams the nested scenes of one load may read in
// all, every use counted: a file is read once, but each use makes its own
// objects from it (about nine times its bytes in memory), so a large file
// named a thousand times would otherwise make gigabytes of them.
constexpr int64_t kMaxNestedBytes = int64_t{16} << 20;

std::string ProgramFolderOfProcess() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  return ExtractFilePath(std::string(buf));
}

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

// Counts a nested scene's stream of that many bytes against its load's
// bound (nothing for a top-level scene or outside a load).
void ChargeNestedBytes(TD3DScene& scene, int64_t bytes) {
  TD3DScene* top = &scene;
  while (top->Parent) top = top->Parent;
  if (top == &scene || !top->NestedFiles) return;
  top->NestedBytes += std::max<int64_t>(bytes, 0);
  if (top->NestedBytes > kMaxNestedBytes) ThrowStreamReadError();
}

// The bytes of a scene stream (a file by its path, or an entry of the archive
// a load reads from), read by `read`. A scene nested in one that is loading
// takes them from the top-level scene's load, which reads each once however
// many times its scenes name it: a tree of scenes that each name the next few
// times reads a file a level, not one a use. Each use still reads its own
// objects from the bytes, placed and lit where that use puts them, and is
// counted against the load's bound.
std::shared_ptr<const std::vector<uint8_t>> SceneStreamBytes(TD3DScene& scene, const std::string& key,
                                                             const std::function<std::vector<uint8_t>()>& read) {
  TD3DScene* top = &scene;
  while (top->Parent) top = top->Parent;
  if (top == &scene || !top->NestedFiles) return std::make_shared<const std::vector<uint8_t>>(read());
  std::shared_ptr<const std::vector<uint8_t>>& kept = (*top->NestedFiles)[key];
  if (!kept) {
    kept = std::make_shared<const std::vector<uint8_t>>(read());
    ++top->NestedFilesRead;
  }
  ChargeNestedBytes(scene, static_cast<int64_t>(kept->size()));
  return kept;
}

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

// Texture names of the objects, each once (compared without regard to case),
// in object order; with the index of each upper-cased name.
struct TNameTable {
  std::vector<std::string> names;
  std::map<std::string, int> index;
  int16_t IndexOf(const std::string& name) const {
    if (name.empty()) return -1;
    auto it = index.find(UpperCase(name));
    return it == index.end() ? int16_t{-1} : static_cast<int16_t>(it->second);
  }
};

// The pairs a polygon or actor writes: up to the last pair whose first name
// is not empty.
int16_t UsedPairs(const TTextureNames& names) {
  for (int k = kMaxPairs - 1; k >= 0; --k)
    if (!names[2 * k].empty()) return static_cast<int16_t>(k + 1);
  return 0;
}

// The backup copy an existing file gets before it is written again (unless
// it is itself a backup of that extension).
void BackUp(const std::string& name, const char* backup_ext) {
  auto existing = FindPath(name);
  if (!existing || !FileExists(*existing)) return;
  if (UpperCase(ExtractFileExt(name)) == backup_ext) return;
  const std::vector<uint8_t> bytes = ReadFileBytes(*existing);
  ReplaceFileBytes(ChangeFileExt(*existing, backup_ext), bytes);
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

}  // namespace

bool IsSceneFileName(const std::string& name) {
  return name.size() >= 4 && UpperCase(name.substr(name.size() - 4)) == ".D3D";
}

// ---------------------------------------------------------------------------
// Writer

void TD3DScene::SaveToStream(TStream& stream) {
  TMemoryStream m;
  WriteHeader(m);
  WriteTextureTable(m);
  WriteObjects(m);
  stream.WriteBuffer(m.Memory(), m.GetSize());
}

void TD3DScene::WriteHeader(TStream& stream) {
  BinaryWriter w;
  w.Bytes(kTag, sizeof kTag);
  w.I32(StreamVersion());
  stream.WriteBuffer(w.Data().data(), static_cast<int64_t>(w.Size()));
}

std::vector<std::string> TD3DScene::TextureTableNames() {
  // Every name is written, cached or not: a texture missing when the scene
  // is saved must not lose its name from the file.
  std::vector<std::string> names;
  CollectTextureNames(names);
  return names;
}

void TD3DScene::WriteTextureTable(TStream& stream) {
  std::string text;
  for (const auto& n : TextureTableNames()) text += n + "\r\n";
  BinaryWriter w;
  w.I32(static_cast<int32_t>(text.size()));
  w.Text(text);
  stream.WriteBuffer(w.Data().data(), static_cast<int64_t>(w.Size()));
}

void TD3DScene::WriteObjects(TStream& stream) {
  TNameTable table;
  table.names = TextureTableNames();
  for (size_t i = 0; i < table.names.size(); ++i) table.index.emplace(UpperCase(table.names[i]), static_cast<int>(i));

  auto flush = [&](BinaryWriter& w) { stream.WriteBuffer(w.Data().data(), static_cast<int64_t>(w.Size())); };
  {
    BinaryWriter w;
    int32_t kept = 0;
    for (auto& [name, obj] : Objects) kept += obj->Keep ? 1 : 0;
    w.I32(kept);
    flush(w);
  }
  auto pairs = [&](BinaryWriter& w, const TTextureNames& names, int16_t count) {
    w.I16(count);
    for (int k = 0; k < count; ++k) {
      w.I16(table.IndexOf(names[2 * k]));
      w.I16(table.IndexOf(names[2 * k + 1]));
    }
  };
  for (auto& [name, obj] : Objects) {
    if (!obj->Keep) continue;
    ProcessMessages();
    BinaryWriter w;
    const uint8_t kind = obj->Kind();
    w.U8(kind);
    if (auto* s = dynamic_cast<TD3DScene*>(obj.get())) {
      w.Text(s->Info.FileName.substr(0, s->Info.FileName.find('\0')));
      w.U8(0);
      TFieldWriter f(w);
      SceneInfoFields(f, s->Info);
      flush(w);
      continue;
    }
    if (auto* q = dynamic_cast<TD3DQuadrAngle*>(obj.get())) {
      if (q->Info.TextureName.empty()) {
        w.I16(0);
      } else {
        w.I16(1);
        w.I16(table.IndexOf(q->Info.TextureName));
        w.I16(-1);
      }
    } else if (auto* p = dynamic_cast<TD3DPolygon*>(obj.get())) {
      p->Info.TextureCount = UsedPairs(p->Info.Textures);
      pairs(w, p->Info.Textures, p->Info.TextureCount);
    } else if (auto* a = dynamic_cast<TD3DActor*>(obj.get())) {
      a->Info.TextureCount = UsedPairs(a->Info.Textures);
      a->Current.TextureCount = a->Info.TextureCount;
      pairs(w, a->Info.Textures, a->Info.TextureCount);
    } else {
      w.I16(0);
    }
    flush(w);
    obj->SaveToStream(stream);
  }
  BinaryWriter w;
  w.I32(0);  // reserved
  w.I32(CustomData.Count());
  flush(w);
  for (auto& [name, d] : CustomData) {
    BinaryWriter h;
    const size_t n = std::min<size_t>(name.size(), 255);
    h.U8(static_cast<uint8_t>(n));
    h.Bytes(name.data(), n);
    flush(h);
    d->SaveToStream(stream);
  }
  BinaryWriter tail;
  tail.I32(0);  // the name list
  int32_t actions = 0;
  for (auto& a : Actions) actions += a->IsTransient() ? 0 : 1;
  tail.I32(actions);
  flush(tail);
  for (auto& a : Actions)
    if (!a->IsTransient()) a->SaveToStream(stream);
  stream.WriteInt32(static_cast<int32_t>(Lights.size()));
  for (auto& l : Lights) l->SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// Reader

void TD3DScene::LoadFromStream(TStream& stream, int32_t) {
  ClearAll();
  ReadStream(stream, ZeroVector, ZeroVector);
}

void TD3DScene::LoadFromStreamKeep(TStream& stream) {
  ClearContents();
  ReadStream(stream, ZeroVector, ZeroVector);
}

void TD3DScene::ReadStream(TStream& stream, const D3DVECTOR& move, const D3DVECTOR& turn) {
  // The reader works on memory: a file or window stream is read whole first.
  auto* mem = dynamic_cast<TCustomMemoryStream*>(&stream);
  std::unique_ptr<TMemoryStream> copy;
  const int64_t start = stream.GetPosition();
  if (!mem) {
    copy = std::make_unique<TMemoryStream>(stream.ReadAll());
    mem = copy.get();
  }
  struct TSync {
    TStream& stream;
    TCustomMemoryStream* copy;
    int64_t start;
    ~TSync() {
      if (copy) stream.SetPosition(start + copy->GetPosition());
    }
  } sync{stream, copy.get(), start};
  // The stream of a scene file (or of one rebuilt from it) names files
  // relative to it: those names stay inside the scene's folders.
  const bool was_confined = NamesConfined;
  NamesConfined = was_confined || !FileName.empty();
  TScopeGuard unconfine{[this, was_confined] { NamesConfined = was_confined; }};
  const TFolderListingCache listings;  // the names are looked for in the same few folders
  std::unordered_map<std::string, std::shared_ptr<const std::vector<uint8_t>>> nested_files;
  const bool outermost = !Parent && !NestedFiles;
  if (outermost) {
    NestedLoads = 0;
    NestedFilesRead = 0;
    NestedBytes = 0;
    NestedFiles = &nested_files;
  }
  TScopeGuard forget_nested_files{[this, outermost] {
    if (outermost) NestedFiles = nullptr;
  }};

  TSceneInput in(*mem);
  if (in.Remaining() < 9) return;
  const std::string tag = in.Chars(8);
  if (std::memcmp(tag.data(), kTag, 8) != 0) {
    mem->Seek(-8, soCurrent);
    ReadObjects(*mem, move, turn);
    return;
  }
  const int32_t version = in.I32();
  VersionRead = version;
  const int32_t length = in.I32();
  if (length < 0) ThrowStreamReadError();
  TStringList lines;
  for (auto& l : SplitLines(in.Chars(static_cast<uint64_t>(length)))) lines.Add(std::move(l));
  PreloadTextures(lines, true);

  const int32_t count = in.I32();
  for (int32_t i = 0; i < count; ++i) {
    ProcessMessages();
    const uint8_t kind = in.U8();
    if (kind == 0) continue;
    TTextureNames names;
    if (kind != kKindScene) {
      const int16_t pairs = in.I16();
      // The names of an object are 192 pairs: a block of more is no scene's.
      if (pairs < 0 || pairs > kMaxPairs) ThrowStreamReadError();
      for (int k = 0; k < pairs; ++k) {
        const int16_t a = in.I16(), b = in.I16();
        if (a >= 0 && a < lines.Count()) names[2 * k] = lines[a];
        if (b >= 0 && b < lines.Count()) names[2 * k + 1] = lines[b];
      }
    }
    std::string name;
    std::unique_ptr<TD3DObject> object;
    switch (kind) {
      case kKindQuadrangle: {
        name = names[0];
        TDirect3DTexture2* texture = GetTexture(name, true);
        auto q = std::make_unique<TD3DQuadrAngle>(*mem, DXDraw, texture, version);
        q->Info.TextureName = name;
        object = std::move(q);
        break;
      }
      case kKindPolygon: {
        TTexturePairs textures;
        ResolveTextureNames(names, true, textures);
        auto p = std::make_unique<TD3DPolygon>(*mem, DXDraw, textures, version);
        p->Info.Textures = names;
        object = std::move(p);
        name = names[0];
        break;
      }
      case kKindScene: {
        TD3DSceneInfo info;
        const std::string file = in.ZString();
        ReadFields(*mem, [&](auto& f) { SceneInfoFields(f, info); });
        info.FileName = WadBacked ? ResolveWadEntryName(file) : ResourceBacked ? ResourceNameOf(file)
                                                                               : ResolveFileName(file);
        object = CreateNested(info, this);
        name = info.FileName;
        break;
      }
      case kKindActor: {
        TTexturePairs textures;
        ResolveTextureNames(names, true, textures);
        auto a = std::make_unique<TD3DActor>(*mem, this, textures, version);
        a->Info.Textures = names;
        a->Current.Textures = names;
        object = std::move(a);
        name = names[0];
        break;
      }
      default: break;  // no record follows that could be read past
    }
    if (object) PlaceRead(name, std::move(object), move, turn);
  }
  ReadTail(*this, in, version);
  RebuildSceneLinks();
  SortCacheByName(Caches->Textures);
  RefreshView();
}

void TD3DScene::PlaceRead(const std::string& name, std::unique_ptr<TD3DObject> object, const D3DVECTOR& move,
                          const D3DVECTOR& turn) {
  // Zero offsets leave the object exactly as read.
  if (!VectorEqual(turn, ZeroVector)) object->RotateXYZ(turn.x, turn.y, turn.z);
  if (!VectorEqual(move, ZeroVector)) object->MoveXYZ(move.x, move.y, move.z);
  Objects.Add(name, std::move(object));
}

void TD3DScene::ReadObjects(TStream& stream, const D3DVECTOR& move, const D3DVECTOR& turn) {
  auto* mem = dynamic_cast<TCustomMemoryStream*>(&stream);
  std::unique_ptr<TMemoryStream> copy;
  const int64_t start = stream.GetPosition();
  if (!mem) {
    copy = std::make_unique<TMemoryStream>(stream.ReadAll());
    mem = copy.get();
  }
  TSceneInput in(*mem);
  constexpr int32_t version = 0;  // every record of this layout
  VersionRead = version;
  const int32_t count = in.I32();
  for (int32_t i = 0; i < count; ++i) {
    ProcessMessages();
    const uint8_t kind = in.U8();
    if (kind == 0) continue;
    const std::string name = in.ShortString();
    std::unique_ptr<TD3DObject> object;
    switch (kind) {
      case kKindQuadrangle: {
        std::string n = name;
        TDirect3DTexture2* texture = GetTexture(n, true);
        auto q = std::make_unique<TD3DQuadrAngle>(*mem, DXDraw, texture, version);
        q->Info.TextureName = n;
        object = std::move(q);
        break;
      }
      case kKindPolygon: {
        TTextureNames names;
        names[0] = name;
        const int8_t m = in.I8();
        names[1] = in.ShortString();
        for (int k = 1; k < m; ++k) {
          names[2 * k] = in.ShortString();
          names[2 * k + 1] = in.ShortString();
        }
        TTexturePairs textures;
        ResolveTextureNames(names, true, textures);
        auto p = std::make_unique<TD3DPolygon>(*mem, DXDraw, textures, version);
        p->Info.Textures = names;
        object = std::move(p);
        break;
      }
      case kKindScene: {
        TD3DSceneInfo info;
        ReadFields(*mem, [&](auto& f) { SceneInfoFields(f, info); });
        info.FileName = WadBacked ? ResolveWadEntryName(name) : ResourceBacked ? ResourceNameOf(name)
                                                                               : ResolveFileName(name);
        object = CreateNested(info, this);
        break;
      }
      default: break;  // nothing further in this layout
    }
    if (object) PlaceRead(name, std::move(object), move, turn);
  }
  ReadTail(*this, in, version);
  RebuildSceneLinks();
  RefreshView();
  if (copy) stream.SetPosition(start + copy->GetPosition());
}

// ---------------------------------------------------------------------------
// Files

void TD3DScene::LoadFromFile(const std::string& name) {
  FileName = ResolveFileName(name);
  const std::string path = ResolvePath(FileName);
  const std::shared_ptr<const std::vector<uint8_t>> bytes = SceneStreamBytes(*this, path, [&path] {
    return TFileStream(path, fmOpenRead | fmShareDenyWrite).ReadAll();
  });
  TBytesViewStream stream(bytes->data(), bytes->size());
  LoadFromStream(stream, kSceneStreamVersion);
  Modified = false;
  StartTime = Clock();
  LastSortTime = -2 * UpdateInterval;
  UpdateLastId();
}

void TD3DScene::MergeFromFile(const std::string& name, const D3DVECTOR& move, const D3DVECTOR& turn) {
  FileName = ResolveFileName(name);
  TFileStream stream(ResolvePath(FileName), fmOpenRead | fmShareDenyWrite);
  ReadStream(stream, move, turn);
  Modified = true;
}

void TD3DScene::SaveToFile(const std::string& name) {
  BackUp(name, ".~D3D");
  FileName = name;
  TMemoryStream m;
  SaveToStream(m);
  ReplaceFileBytes(ResolvePath(name), m.Bytes());
  Modified = false;
}

std::vector<std::string> TD3DScene::ResourceFolders() {
  std::vector<std::string> folders;
  const std::string program = ProgramFolderOfProcess();
  if (!program.empty()) folders.push_back(JoinPath(program, "../share/kestrane/scenes"));
  // Run from the build tree: the source tree's scenes.
  const std::string build = KESTRANE_BINARY_DIR, source = KESTRANE_SOURCE_DIR;
  if (!build.empty() && !source.empty() && program.rfind(build, 0) == 0)
    folders.push_back(JoinPath(source, "data/scenes"));
  return folders;
}

void TD3DScene::LoadFromResource(const std::string& name) {
  // The program's resources are files named by ResourceNameOf (with or
  // without the scene extension) in the resource folders.
  const std::string resource = ResourceNameOf(name);
  std::string found;
  for (const auto& folder : (SceneResourceFolders.empty() ? ResourceFolders() : SceneResourceFolders)) {
    for (const char* ext : {"", ".d3d"}) {
      if (resource.empty()) break;
      auto p = FindPath(JoinPath(folder, resource + ext));
      if (p && FileExists(*p)) {
        found = *p;
        break;
      }
    }
    if (!found.empty()) break;
  }
  if (found.empty()) ThrowStreamReadError();
  const bool was = ResourceBacked;
  ResourceBacked = true;
  struct TReset {
    bool& flag;
    bool value;
    ~TReset() { flag = value; }
  } reset{ResourceBacked, was};
  TFileStream stream(found, fmOpenRead | fmShareDenyWrite);
  ChargeNestedBytes(*this, stream.GetSize());
  LoadFromStream(stream, kSceneStreamVersion);
}

bool TD3DScene::LoadFromAny(const std::string& name) {
  std::string container, entry;
  if (SplitEntryReference(name, container, entry)) {
    if (!FileExists(ResolvePath(container))) return false;
    LoadFromWad(container, entry);
    return true;
  }
  if (UpperCase(ExtractFileExt(FileName)) != ".WAD") {
    if (!FileExists(ResolvePath(ResolveFileName(name)))) return false;
    LoadFromFile(name);
    return true;
  }
  if (!FileExists(ResolvePath(FileName))) return false;
  LoadFromWad(FileName, name);
  return true;
}

// ---------------------------------------------------------------------------
// Archives

namespace {
// WadBacked and the archive last only while one load runs, also when it fails.
struct TWadScope {
  TD3DScene& scene;
  ~TWadScope() {
    scene.WadBacked = false;
    scene.Wad.reset();
    scene.WadWindow.reset();
  }
};
}  // namespace

void TD3DScene::LoadWadEntry(const std::string& entry, const D3DVECTOR* move, const D3DVECTOR* turn) {
  WadBacked = true;
  const std::string name = ResolveWadEntryName(entry);
  // Keyed apart from file paths: within one load the entries all come from
  // the one archive the top-level scene reads.
  const std::shared_ptr<const std::vector<uint8_t>> bytes = SceneStreamBytes(*this, "->::" + name, [&] {
    // The stored length comes first in a lump's blob: a scene stream longer
    // than any scene is refused before a byte is inflated (a megabyte of
    // archive can hold a gigabyte of zeros).
    if (const int i = Wad->FindLump(name); i >= 0) {
      const TWadRecord& r = Wad->Record(i);
      TSubStream blob(&Wad->Stream(), r.offset, r.length);
      if (blob.GetSize() >= 4 && blob.ReadInt32() > kMaxSceneStreamBytes) ThrowStreamReadError();
    }
    TMemoryStream lump;
    Wad->ExtractLump(name, lump);
    return lump.TakeBytes();
  });
  TBytesViewStream stream(bytes->data(), bytes->size());
  if (move) {
    ReadStream(stream, *move, *turn);
    Modified = true;
  } else {
    LoadFromStream(stream, kSceneStreamVersion);
    Modified = false;
  }
}

void TD3DScene::ReportError(const std::string& text) {
  if (OnErrorBox) OnErrorBox(text);
  else throw Exception(text);
}

void TD3DScene::LoadFromWad(const std::string& archive, const std::string& entry) {
  FileName = ResolveFileName(archive);
  const TWadKind kind = DetectWadKind(ResolvePath(FileName));
  if (kind == TWadKind::NotWad) {
    ReportError(Format(Tr(msg::kWadUnsuitable), archive.c_str()));
    return;
  }
  if (kind == TWadKind::OwnArchive) {
    TWadScope scope{*this};
    Wad = TWad::CreateFromFile(FileName);
    LoadWadEntry(entry, nullptr, nullptr);
  } else {
    ClearAll();
    VersionRead = kSceneStreamVersion;
    ImportDoomMap(*this, FileName, FileName, entry, kMapImportScale, kMapImportBrightness, true);
    FileName.clear();
  }
  StartTime = Clock();
  LastSortTime = -2 * UpdateInterval;
  UpdateLastId();
}

void TD3DScene::MergeFromWad(const std::string& archive, const std::string& entry, const D3DVECTOR& move,
                             const D3DVECTOR& turn) {
  FileName = ResolveFileName(archive);
  const TWadKind kind = DetectWadKind(ResolvePath(FileName));
  if (kind == TWadKind::NotWad) {
    ReportError(Format(Tr(msg::kWadUnsuitable), archive.c_str()));
    return;
  }
  if (kind == TWadKind::OwnArchive) {
    TWadScope scope{*this};
    Wad = TWad::CreateFromFile(FileName);
    LoadWadEntry(entry, &move, &turn);
  } else {
    ImportDoomMap(*this, FileName, FileName, entry, kMapImportScale, kMapImportBrightness, true);
    FileName.clear();
  }
  UpdateLastId();
}

void TD3DScene::LoadFromWadStream(TStream& stream, int64_t offset, const std::string& entry, int64_t size) {
  FileName.clear();
  Wad.reset();
  {
    TWadScope scope{*this};
    WadWindow = std::make_unique<TSubStream>(&stream, offset, size);
    Wad = TWad::CreateOnStream(*WadWindow);
    LoadWadEntry(entry, nullptr, nullptr);
  }
  StartTime = Clock();
  LastSortTime = -2 * UpdateInterval;
  UpdateLastId();
}

std::string TD3DScene::ResolveWadEntryName(const std::string& name) {
  const std::string t = Trim(name);
  if (t.empty() || !WadBacked || !Wad || Wad->LumpExists(t)) return t;
  const int i = Wad->FindLumpByFileName(ExtractFileName(t));
  return i >= 0 ? Wad->Record(i).name : t;
}

std::unique_ptr<TMemoryStream> TD3DScene::WadEntryStream(std::string& name) {
  if (!WadBacked || !Wad) return nullptr;
  const std::string entry = ResolveWadEntryName(name);
  if (entry.empty() || !Wad->LumpExists(entry)) return nullptr;
  auto stream = std::make_unique<TMemoryStream>();
  Wad->ExtractLump(entry, *stream);
  name = entry;
  return stream;
}

namespace {
std::string SceneEntryName(const std::string& entry) {
  std::string e = entry;
  if (!(e.size() >= 3 && e.substr(1, 2) == ":\\")) e = "C:\\" + e;
  if (!IsSceneFileName(e)) e += ".D3D";
  return e;
}
}  // namespace

void TD3DScene::SaveToWadFiles(const std::string& archive, const std::string& entry,
                               const std::vector<std::string>* files, TCompressionLevel level, bool keep_old) {
  BackUp(archive, ".~WAD");
  std::vector<std::string> list;
  if (files) {
    list = *files;
  } else {
    CollectTextureFiles(list);
    CollectNestedFiles(list);
  }
  const TZProgressEvent progress = [this](TBinary*, TZProgressStage, uint8_t) { ProcessMessages2(); };
  TMemoryStream scene;
  SaveToStream(scene);
  // Built under a temporary name and renamed when whole: a failure part-way
  // (an unreadable listed file) leaves the old archive as it was.
  const std::string target = ResolvePath(archive);
  ReplaceFile(target, [&](const std::string& temp) {
    if (keep_old && FileExists(target)) {
      const std::vector<uint8_t> old = ReadFileBytes(target);
      WriteFileBytes(temp, old.data(), old.size());
    }
    if (keep_old) {
      if (!FileExists(temp)) CreateWadFile(temp, {}, 0, nullptr, clDefault);
      AddFilesToWad(temp, list, 0, progress, level);
      StoreStreamInWad(temp, SceneEntryName(entry), scene, progress, level, 0);
    } else {
      StoreStreamInWad(temp, SceneEntryName(entry), scene, progress, level, 0);
      AddFilesToWad(temp, list, 0, progress, level);
    }
  });
  Modified = false;
}

void TD3DScene::SaveToWad(const std::string& archive, const std::string& entry,
                          const std::vector<std::string>* files, TCompressionLevel level) {
  FileName = archive;
  SaveToWadFiles(archive, entry, files, level, false);
}

void TD3DScene::SaveToWadWithFiles(const std::string& archive, const std::string& entry,
                                   const std::vector<std::string>* files, TCompressionLevel level) {
  FileName = ResolveFileName(archive);
  SaveToWadFiles(archive, entry, files, level, true);
}

void TD3DScene::CollectTextureFiles(std::vector<std::string>& list) {
  auto add = [&](const std::string& name) {
    const std::string resolved = ResolveFileName(name);
    for (const auto& e : list)
      if (e == name || e == resolved) return;
    list.push_back(name);
  };
  for (int i = 0; i < Caches->Textures.Count(); ++i) {
    const std::string& n = Caches->Textures.Name(i);
    if (n.find("::") != std::string::npos) continue;
    if (FileExists(ResolvePath(ResolveFileName(n)))) add(n);
  }
  for (int i = 0; i < Caches->Models.Count(); ++i) add(Caches->Models.Name(i));
  for (auto& [name, d] : CustomData) add(name);
}

void TD3DScene::CollectNestedFiles(std::vector<std::string>& list) {
  for (auto& [name, s] : NestedScenes) {
    // Upper-cased as the archive stores it; the archive writer finds the
    // file whatever the case of its name.
    const std::string file = UpperCase(ResolveFileName(s->Info.FileName));
    if (std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
    s->CollectTextureFiles(list);
    s->CollectNestedFiles(list);
  }
}

// ---------------------------------------------------------------------------
// Nested scenes

std::unique_ptr<TD3DScene> TD3DScene::CreateNested(const TD3DSceneInfo& info, TD3DScene* parent) {
  int depth = 0;
  std::optional<std::string> file;  // the name resolved, once
  for (TD3DScene* p = parent; p; p = p->Parent) {
    // A scene that names itself, or one of the scenes it sits in, never ends.
    if (++depth > kMaxNesting) ThrowStreamReadError();
    if (!p->Parent && ++p->NestedLoads > kMaxNestedLoads) ThrowStreamReadError();
    if (info.FileName.empty() || p->FileName.empty() || p->WadBacked) continue;
    if (!file) file = parent->ResolveFileName(info.FileName);
    if (SameText(p->FileName, *file)) ThrowStreamReadError();
  }
  auto s = std::make_unique<TD3DScene>(TNestedIn{*parent});
  s->ThreadedDraw = false;
  s->Info = info;
  if (!info.FileName.empty()) {
    if (parent->WadBacked && parent->Wad) {
      // Read from the parent's archive through the parent's own directory,
      // lent for the load: the same bytes a window over the whole archive
      // would give, without reading a directory of thousands of entries
      // again for every use.
      s->FileName.clear();
      s->Wad = std::move(parent->Wad);
      TScopeGuard give_back{[&parent, &s] {
        parent->Wad = std::move(s->Wad);
        s->WadBacked = false;
      }};
      s->LoadWadEntry(info.FileName, nullptr, nullptr);
      s->StartTime = Clock();
      s->LastSortTime = -2 * s->UpdateInterval;
      s->UpdateLastId();
    } else if (parent->ResourceBacked) {
      s->SceneResourceFolders = parent->SceneResourceFolders;
      s->LoadFromResource(info.FileName);
    } else {
      parent->RequireMayOpen(info.FileName);
      s->LoadFromFile(info.FileName);
    }
  }
  s->RotateObjects(info.RotationOffset);
  s->MoveObjects(info.Offset);
  s->RefreshView();
  return s;
}

}  // namespace kestrane
