#include "core/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unordered_map>
#include <vector>

#include "core/strutil.h"

namespace kestrane {

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The names in a folder, in the order the system lists them; nothing when
// the folder cannot be read.
std::optional<std::vector<std::string>> ReadFolder(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// The listings kept while a TFolderListingCache lives on this thread.
thread_local std::unordered_map<std::string, std::optional<std::vector<std::string>>>* t_listings = nullptr;

// The entry of folder whose name equals component ignoring case; an exact
// match wins over others.
std::optional<std::string> MatchEntry(const std::string& folder, std::string_view component) {
  const std::string dir = folder.empty() ? "." : folder;
  std::optional<std::vector<std::string>> read;
  const std::optional<std::vector<std::string>>* names = &read;
  if (t_listings) {
    auto it = t_listings->find(dir);
    if (it == t_listings->end()) it = t_listings->emplace(dir, ReadFolder(dir)).first;
    names = &it->second;
  } else {
    read = ReadFolder(dir);
  }
  if (!*names) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& n : **names) {
    if (n == component) return n;
    if (!found && SameText(n, component)) found = n;
  }
  return found;
}

}  // namespace

std::string NormalizePath(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::optional<std::string> FindPath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string norm = NormalizePath(name);
  if (Exists(norm)) return norm;
  std::string current;  // resolved so far; "" means the working folder
  size_t i = 0;
  if (norm[0] == '/') {
    current = "/";
    i = 1;
  }
  while (i <= norm.size()) {
    size_t j = norm.find('/', i);
    if (j == std::string::npos) j = norm.size();
    std::string_view comp(norm.data() + i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string folder = current;
    std::string candidate;
    if (comp == "." || comp == "..") {
      candidate = std::string(comp);
    } else {
      std::string direct = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + std::string(comp);
      if (Exists(direct)) {
        candidate = std::string(comp);
      } else {
        auto m = MatchEntry(folder, comp);
        if (!m) return std::nullopt;
        candidate = *m;
      }
    }
    current = (current.empty() ? "" : (current.back() == '/' ? current : current + "/")) + candidate;
  }
  if (current.empty() || !Exists(current)) return std::nullopt;
  return current;
}

std::string ResolvePath(std::string_view name) {
  auto p = FindPath(name);
  return p ? *p : NormalizePath(name);
}

bool FileExists(std::string_view name) {
  auto p = FindPath(name);
  struct stat st;
  return p && ::stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view name) {
  auto p = FindPath(name);
  struct stat st;
  return p && ::stat(p->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TFolderListingCache::TFolderListingCache() : outermost_(t_listings == nullptr) {
  if (outermost_) t_listings = new std::unordered_map<std::string, std::optional<std::vector<std::string>>>();
}

TFolderListingCache::~TFolderListingCache() {
  if (!outermost_) return;
  delete t_listings;
  t_listings = nullptr;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string f = NormalizePath(folder);
  std::string n = NormalizePath(name);
  if (f.empty()) return n;
  if (!n.empty() && n[0] == '/') return n;
  if (f.back() != '/') f.push_back('/');
  return f + n;
}

}  // namespace kestrane
