/*
 * Opens a model from any of the name forms the header lists, and tells those forms apart.
 * OpenModel sends an entry reference through an archive source to OpenFrom, and a disk name
 * through a folder source. Both build a TModelPlayer when all three player parts are present.
 * Otherwise they read one file with CreateModelForFile and look up its textures in the same
 * source. ListArchiveModels reads an archive's entry names and puts a player folder in place of
 * its parts, and IsCompositeModelName reports which names take the player or archive route.
 */
#include "scene/model_open.h"

#include <sys/stat.h>

#include <set>

#include "archives/archive_source.h"
#include "archives/entry_reference.h"
#include "archives/pak_dir.h"
#include "archives/pk3.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "models/model_factory.h"
#include "models/model_md2.h"
#include "models/model_player.h"

namespace kestrane {

namespace {

// A path that stat cannot read, missing or unreadable, is not a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether source holds a player in folder (all three parts there).
bool HoldsPlayer(TFileSource& source, const std::string& folder) {
  // Stops at the first part Locate does not find (an empty result); folder is expected to end in a
  // slash or be empty.
  for (const char* part : {"lower.md3", "upper.md3", "head.md3"})
    if (source.Locate(folder + part).empty()) return false;
  return true;
}

// Adds '/' unless the name already ends in either slash, so "models/players/sarge" becomes
// "models/players/sarge/"; an empty name stays empty and names the source's top.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// name inside source: a player (folder or part), else the one model file.
std::unique_ptr<TModel> OpenFrom(TFileSource& source, const std::string& name, const std::string& display) {
  // A part name stands for its own folder, and a name with no extension is taken as a folder. A
  // part whose folder lacks a sibling falls through and is read as a single model file.
  const bool part = IsPlayerPartName(name);
  const std::string ext = ExtractFileExt(name);
  if (part || ext.empty()) {
    const std::string folder = part ? ExtractFilePath(name) : WithSlash(name);
    if (HoldsPlayer(source, folder)) return std::make_unique<TModelPlayer>(display, source, folder);
    // A folder name never falls through to opening a file, even with a part missing.
    if (!part) {
      auto m = std::make_unique<TModelPlayer>(display, source, folder);  // says which part is missing
      return m;
    }
  }
  // The error names display, the whole reference the caller gave, not the entry inside the source.
  std::unique_ptr<TStream> stream = source.Open(name);
  if (!stream) throw EFOpenError(Format("Cannot open file \"%s\". %s", display.c_str(), "No such file or directory"));
  std::unique_ptr<TModel> model = CreateModelForFile(display, stream.get());
  std::vector<std::string> skins;
  // Only MD2 models pass their stored skin names on to the texture lookup; others pass an empty
  // list.
  if (auto* md2 = dynamic_cast<TModelMD2*>(model.get())) skins = md2->SkinNames;
  // The file name without folder or extension, e.g. "models/a/tris.md2" gives "tris", matched by
  // the texture lookup in the model's own folder of the source.
  const std::string base = ChangeFileExt(ExtractFileName(name), "");
  FindModelTextures(*model, source, ExtractFilePath(name), base, skins);
  return model;
}

}  // namespace

bool ModelFindsOwnTextures(const std::string& name) {
  const std::string kind = ModelKindForFile(name);
  return kind == "md3" || kind == "mdl" || IsCompositeModelName(name);
}

std::vector<std::string> ListArchiveModels(const std::string& archive) {
  std::vector<std::string> names;
  const std::string path = ResolvePath(archive);
  // Zip files are read as PK3; any other file is read as a PAK directory, whose reading raises the
  // archive's error.
  if (IsZipFile(path)) {
    for (const TPk3Entry& e : OpenPk3Shared(path)->Entries()) names.push_back(e.Name);
  } else {
    TPakDir dir(path);
    for (int i = 0; i < dir.Count(); ++i) names.push_back(dir.Entry(i).name);
  }
  std::vector<std::string> out;
  std::set<std::string> players;
  for (const std::string& n : names) {
    const std::string kind = ModelKindForFile(n);
    if (kind != "md2" && kind != "mdl" && kind != "md3") continue;
    // Each part counts its siblings among all entry names, ignoring case. The folder is added
    // once, keyed by its upper-case form so "Sarge/" and "sarge/" count as one, at the place of
    // the first part met.
    if (IsPlayerPartName(n)) {
      const std::string folder = ExtractFilePath(n);
      int parts = 0;
      for (const char* p : {"lower.md3", "upper.md3", "head.md3"})
        for (const std::string& other : names) parts += SameText(other, folder + p);
      if (parts >= 3) {
        if (players.insert(UpperCase(folder)).second) out.push_back(folder);
        continue;
      }
    }
    // Other models, and parts whose folder lacks a sibling, are listed as they are.
    out.push_back(n);
  }
  return out;
}

bool IsCompositeModelName(const std::string& name) {
  // An entry reference counts without looking at the archive; a name FindPath cannot find does not
  // count.
  if (IsEntryReference(name)) return true;
  auto found = FindPath(name);
  if (!found) return false;
  if (IsFolder(*found)) return true;
  if (!IsPlayerPartName(*found)) return false;
  TFolderSource source(ExtractFilePath(*found));
  return HoldsPlayer(source, "");
}

std::unique_ptr<TModel> OpenModel(const std::string& name) {
  std::string container, entry;
  // The container must exist before MakeArchiveSource is asked for it; the whole reference becomes
  // the model's display name.
  if (SplitEntryReference(name, container, entry)) {
    if (!FindPath(container))
      throw EFOpenError(Format("Cannot open file \"%s\". %s", container.c_str(), "No such file or directory"));
    std::unique_ptr<TFileSource> source = MakeArchiveSource(container);
    auto model = OpenFrom(*source, entry, name);
    return model;
  }
  auto found = FindPath(name);
  if (!found) throw EFOpenError(Format("Cannot open file \"%s\". %s", name.c_str(), "No such file or directory"));
  const std::string path = *found;
  // A folder becomes a player whose parts are not checked here, so a missing part shows in the
  // model's read result.
  if (IsFolder(path)) {
    TFolderSource source(path);
    return std::make_unique<TModelPlayer>(path, source, "");
  }
  TFolderSource source(ExtractFilePath(path));
  const std::string file = ExtractFileName(path);
  // A part file alone in its folder is read, like any other file, as one model, with its folder as
  // the texture source.
  if (IsPlayerPartName(file) && HoldsPlayer(source, "")) return std::make_unique<TModelPlayer>(path, source, "");
  TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
  std::unique_ptr<TModel> model = CreateModelForFile(path, &stream);
  // MD2 files on disk keep their skin lookup (models/skin_lookup.h); MD3
  // surfaces find theirs beside the model.
  if (!model->Surfaces.empty()) FindModelTextures(*model, source, "", ChangeFileExt(file, ""));
  return model;
}

}  // namespace kestrane
