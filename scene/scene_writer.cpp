// The scene stream writer (tag, version, texture table, objects with their
// texture blocks, custom data, actions that are not transient, lights), and
// the saves: scene files and the program's own archive, each replacing the
// old file whole or not at all, after a backup copy of it.
#include <algorithm>
#include <map>

#include "archives/wad.h"
#include "core/binary_writer.h"
#include "core/core_messages.h"
#include "core/file_replace.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "scene/record_fields.h"
#include "scene/scene.h"
#include "scene/scene_stream.h"

namespace kestrane {

namespace {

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
  for (int k = kMaxTexturePairs - 1; k >= 0; --k)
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

// The block before an object's record: its kind, then the texture pairs by
// their lines of the table (a nested scene: its file name and record, which
// is all it writes). False when nothing of the object follows.
bool WriteObjectHeader(BinaryWriter& w, TD3DObject& obj, const TNameTable& table) {
  auto pairs = [&](const TTextureNames& names, int16_t count) {
    w.I16(count);
    for (int k = 0; k < count; ++k) {
      w.I16(table.IndexOf(names[2 * k]));
      w.I16(table.IndexOf(names[2 * k + 1]));
    }
  };
  w.U8(obj.Kind());
  if (auto* s = dynamic_cast<TD3DScene*>(&obj)) {
    w.Text(s->Info.FileName.substr(0, s->Info.FileName.find('\0')));
    w.U8(0);
    TFieldWriter f(w);
    SceneInfoFields(f, s->Info);
    return false;
  }
  if (auto* q = dynamic_cast<TD3DQuadrAngle*>(&obj)) {
    if (q->Info.TextureName.empty()) {
      w.I16(0);
    } else {
      w.I16(1);
      w.I16(table.IndexOf(q->Info.TextureName));
      w.I16(-1);
    }
  } else if (auto* p = dynamic_cast<TD3DPolygon*>(&obj)) {
    p->Info.TextureCount = UsedPairs(p->Info.Textures);
    pairs(p->Info.Textures, p->Info.TextureCount);
  } else if (auto* a = dynamic_cast<TD3DActor*>(&obj)) {
    a->Info.TextureCount = UsedPairs(a->Info.Textures);
    a->Current.TextureCount = a->Info.TextureCount;
    pairs(a->Info.Textures, a->Info.TextureCount);
  } else {
    w.I16(0);
  }
  return true;
}

}  // namespace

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
  w.Bytes(kSceneStreamTag, sizeof kSceneStreamTag);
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
  for (auto& [name, obj] : Objects) {
    if (!obj->Keep) continue;
    ProcessMessages();
    BinaryWriter w;
    const bool record_follows = WriteObjectHeader(w, *obj, table);
    flush(w);
    if (record_follows) obj->SaveToStream(stream);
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

void TD3DScene::SaveToFile(const std::string& name) {
  BackUp(name, ".~D3D");
  FileName = name;
  TMemoryStream m;
  SaveToStream(m);
  ReplaceFileBytes(ResolvePath(name), m.Bytes());
  Modified = false;
}

// ---------------------------------------------------------------------------
// The program's own archive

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

void TD3DScene::SaveToWad(const std::string& archive, const std::string& entry, const std::vector<std::string>* files,
                          TCompressionLevel level) {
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

}  // namespace kestrane
