// Loading scenes: scene files, the program's scene resources, the program's
// own archive (and, for a game WAD, the map importer), and nested scenes,
// with the bounds one load keeps to however its scenes name each other.

#include <algorithm>
#include <functional>
#include <optional>

#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "archives/sub_stream.h"
#include "archives/wad.h"
#include "core/core_messages.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "core/strutil.h"
#include "core/tr.h"
#include "scene/doom_map_import.h"
#include "scene/record_fields.h"
#include "scene/scene.h"
#include "scene/scene_messages.h"

#ifndef KESTRANE_SOURCE_DIR
#define KESTRANE_SOURCE_DIR ""
#endif
#ifndef KESTRANE_BINARY_DIR
#define KESTRANE_BINARY_DIR ""
#endif

namespace kestrane {

namespace {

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

}  // namespace

bool IsSceneFileName(const std::string& name) {
  return name.size() >= 4 && UpperCase(name.substr(name.size() - 4)) == ".D3D";
}

void TD3DScene::RestartClock() {
  StartTime = Clock();
  LastSortTime = -2 * UpdateInterval;
}

// ---------------------------------------------------------------------------
// Files and resources

void TD3DScene::LoadFromFile(const std::string& name) {
  FileName = ResolveFileName(name);
  const std::string path = ResolvePath(FileName);
  const std::shared_ptr<const std::vector<uint8_t>> bytes =
      SceneStreamBytes(*this, path, [&path] { return TFileStream(path, fmOpenRead | fmShareDenyWrite).ReadAll(); });
  TBytesViewStream stream(bytes->data(), bytes->size());
  LoadFromStream(stream, kSceneStreamVersion);
  Modified = false;
  RestartClock();
  UpdateLastId();
}

void TD3DScene::MergeFromFile(const std::string& name, const D3DVECTOR& move, const D3DVECTOR& turn) {
  FileName = ResolveFileName(name);
  TFileStream stream(ResolvePath(FileName), fmOpenRead | fmShareDenyWrite);
  ReadStream(stream, move, turn);
  Modified = true;
}

std::vector<std::string> TD3DScene::ResourceFolders() {
  std::vector<std::string> folders;
  const std::string& program = ProgramFolder();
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
  const TScopeGuard reset{[this, was] { ResourceBacked = was; }};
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

// WadBacked and the archive last only while one load runs, also when it fails.
void TD3DScene::EndWadLoad() {
  WadBacked = false;
  Wad.reset();
  WadWindow.reset();
}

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
  if (OnErrorBox)
    OnErrorBox(text);
  else
    throw Exception(text);
}

void TD3DScene::LoadOrMergeWad(const std::string& archive, const std::string& entry, const D3DVECTOR* move,
                               const D3DVECTOR* turn) {
  FileName = ResolveFileName(archive);
  const TWadKind kind = DetectWadKind(ResolvePath(FileName));
  if (kind == TWadKind::NotWad) {
    ReportError(Format(Tr(msg::kWadUnsuitable), archive.c_str()));
    return;
  }
  if (kind == TWadKind::OwnArchive) {
    const TScopeGuard end_load{[this] { EndWadLoad(); }};
    Wad = TWad::CreateFromFile(FileName);
    LoadWadEntry(entry, move, turn);
  } else {
    if (!move) {
      ClearAll();
      VersionRead = kSceneStreamVersion;
    }
    ImportDoomMap(*this, FileName, FileName, entry, kMapImportScale, kMapImportBrightness, true);
    FileName.clear();
  }
  if (!move) RestartClock();
  UpdateLastId();
}

void TD3DScene::LoadFromWad(const std::string& archive, const std::string& entry) {
  LoadOrMergeWad(archive, entry, nullptr, nullptr);
}

void TD3DScene::MergeFromWad(const std::string& archive, const std::string& entry, const D3DVECTOR& move,
                             const D3DVECTOR& turn) {
  LoadOrMergeWad(archive, entry, &move, &turn);
}

void TD3DScene::LoadFromWadStream(TStream& stream, int64_t offset, const std::string& entry, int64_t size) {
  FileName.clear();
  Wad.reset();
  {
    const TScopeGuard end_load{[this] { EndWadLoad(); }};
    WadWindow = std::make_unique<TSubStream>(&stream, offset, size);
    Wad = TWad::CreateOnStream(*WadWindow);
    LoadWadEntry(entry, nullptr, nullptr);
  }
  RestartClock();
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
      s->RestartClock();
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
