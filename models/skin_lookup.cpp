/*
 * Finds a model's skin by path lookups and a single folder listing, without opening any picture.
 * The one-argument FindModelSkin reads an MD2's stored skin names and hands them to the main
 * overload. That overload makes the model path absolute, tries each stored name through
 * FindStoredSkin (SafeParts, then tails against the folder and its parents), and then sorts the
 * folder's matching files into exact base-name and prefixed candidates. SkinPictureExtensions
 * supplies the default extension list, and its order sets each extension's rank.
 */
#include "models/skin_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/exception.h"
#include "core/graphic.h"
#include "core/paths.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "models/model_md2.h"

namespace kestrane {

namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The index of name's extension in extensions, or nothing.
std::optional<size_t> ExtensionRank(std::string_view name, const std::vector<std::string>& extensions) {
  std::string ext = ExtractFileExt(name);
  // An empty extension or a lone dot has no name to match; ".PCX" is compared as "PCX".
  if (ext.size() < 2) return std::nullopt;
  for (size_t i = 0; i < extensions.size(); ++i)
    if (SameText(std::string_view(ext).substr(1), extensions[i])) return i;
  return std::nullopt;
}

// The parts of a stored name that may be joined below a folder: '\' and '/'
// split it; empty, "." and ".." parts and a leading drive ("C:") are dropped.
std::vector<std::string> SafeParts(std::string_view stored) {
  std::vector<std::string> parts;
  std::string norm = NormalizePath(stored);
  size_t i = 0;
  // Using <= lets a part after the last '/' be read; on an empty string the single empty part is
  // dropped.
  while (i <= norm.size()) {
    size_t j = norm.find('/', i);
    if (j == std::string::npos) j = norm.size();
    std::string part = norm.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == "." || part == "..") continue;
    // Only a first kept part can be a drive, so "a/C:" keeps "C:".
    if (parts.empty() && part.size() == 2 && part[1] == ':') continue;
    parts.push_back(std::move(part));
  }
  return parts;
}

// Rule 1 for one stored name: its longest tail found below the model's folder
// or one of its parents.
std::optional<std::string> FindStoredSkin(const fs::path& folder, std::string_view stored,
                                          const std::vector<std::string>& extensions) {
  std::vector<std::string> parts = SafeParts(stored);
  if (parts.empty() || !ExtensionRank(parts.back(), extensions)) return std::nullopt;
  std::vector<std::string> bases;  // the model's folder, then its parents
  fs::path f = folder;
  // For "models/players/x/skin.pcx" (four parts) this gives the folder and up to three parents,
  // and stops early at the root.
  for (size_t level = 0; level < parts.size(); ++level) {
    bases.push_back(f.string());
    if (!f.has_relative_path()) break;  // the root
    f = f.parent_path();
  }
  // Tails go from longest to shortest, and each tail is tried against every base before the next
  // shorter one.
  for (size_t first = 0; first < parts.size(); ++first) {
    std::string tail;
    for (size_t k = first; k < parts.size(); ++k) tail += (k == first ? "" : "/") + parts[k];
    for (const std::string& base : bases) {
      std::optional<std::string> p = FindPath(JoinPath(base, tail));
      if (p && IsRegularFile(*p)) return p;
    }
  }
  return std::nullopt;
}

struct Candidate {
  std::string name;
  size_t rank;  // of the extension
};

}  // namespace

std::vector<std::string> SkinPictureExtensions() {
  std::vector<std::string> out;
  // These are added only when registered, so a missing "pcx" simply leaves "tga" first.
  for (const char* preferred : {"pcx", "tga"})
    if (TPicture::FindFileFormat(preferred)) out.push_back(preferred);
  for (const TFileFormat& f : TPicture::FileFormats())
    if (std::none_of(out.begin(), out.end(), [&](const std::string& e) { return SameText(e, f.extension); }))
      out.push_back(LowerCase(f.extension));
  return out;
}

std::string FindModelSkin(const std::string& model_file, const std::vector<std::string>& stored_skins,
                          const std::vector<std::string>& extensions) {
  if (model_file.empty()) return {};
  std::error_code ec;
  // A path that cannot be made absolute gives "" rather than an exception.
  const fs::path model = fs::absolute(ResolvePath(model_file), ec);
  if (ec) return {};
  const fs::path folder = model.parent_path();

  for (const std::string& stored : stored_skins)
    if (auto p = FindStoredSkin(folder, stored, extensions)) return *p;

  // Rules 2 and 3 from one listing of the model's folder.
  const std::string base = ChangeFileExt(model.filename().string(), "");
  // An empty base name would make every picture in the folder a prefixed match.
  if (base.empty()) return {};
  std::vector<Candidate> same_name, prefixed;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      std::optional<size_t> rank = ExtensionRank(name, extensions);
      if (!rank || name.size() <= base.size() || !SameText(std::string_view(name).substr(0, base.size()), base))
        continue;
      // stat follows symbolic links, so a link to a regular file counts and a folder does not.
      if (!IsRegularFile((folder / name).string())) continue;
      (ChangeFileExt(name, "").size() == base.size() ? same_name : prefixed).push_back({name, *rank});
    }
    ::closedir(d);
  }
  auto by_rank = [](const Candidate& a, const Candidate& b) {
    // Ties in extension rank fall back to a byte comparison, so the choice does not depend on
    // listing order.
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  };
  auto by_name = [](const Candidate& a, const Candidate& b) {
    int c = CompareText(a.name, b.name);
    // Extension rank is ignored here; the byte comparison only settles names that CompareText
    // finds equal.
    return c != 0 ? c < 0 : a.name < b.name;
  };
  if (!same_name.empty())
    return (folder / std::min_element(same_name.begin(), same_name.end(), by_rank)->name).string();
  if (!prefixed.empty()) return (folder / std::min_element(prefixed.begin(), prefixed.end(), by_name)->name).string();
  return {};
}

std::string FindModelSkin(const std::string& model_file) {
  std::vector<std::string> stored;
  // Only ".md2", in any case, has stored names; every other model starts at rule 2.
  if (SameText(ExtractFileExt(model_file), ".md2")) {
    try {
      TFileStream s(ResolvePath(model_file), fmOpenRead | fmShareDenyWrite);
      stored = ReadMD2SkinNames(s);
    } catch (const Exception&) {
      // An unreadable model has no stored names; the other rules still apply.
    }
  }
  return FindModelSkin(model_file, stored);
}

}  // namespace kestrane
