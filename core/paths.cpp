#include "core/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>
#include <unordered_set>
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

// A folder's names as a TFolderListingCache keeps them: each is looked up in
// constant time, exact spelling first, then without regard to case (the first
// such name in listing order, as the unkept search finds it).
struct TListing {
  std::unordered_set<std::string> exact;
  std::unordered_map<std::string, std::string> by_capitals;
};

// The listings kept while a TFolderListingCache lives on this thread (nothing
// for a folder that cannot be read).
thread_local std::unordered_map<std::string, std::optional<TListing>>* t_listings = nullptr;

const std::optional<TListing>& KeptListing(const std::string& dir) {
  auto it = t_listings->find(dir);
  if (it != t_listings->end()) return it->second;
  std::optional<TListing> listing;
  if (auto names = ReadFolder(dir)) {
    listing.emplace();
    for (std::string& n : *names) {
      listing->by_capitals.emplace(UpperCase(n), n);  // keeps the first
      listing->exact.insert(std::move(n));
    }
  }
  return t_listings->emplace(dir, std::move(listing)).first->second;
}

// The entry of folder whose name equals component ignoring case; an exact
// match wins over others.
std::optional<std::string> MatchEntry(const std::string& folder, std::string_view component) {
  const std::string dir = folder.empty() ? "." : folder;
  const std::optional<std::vector<std::string>> names = ReadFolder(dir);
  if (!names) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& n : *names) {
    if (n == component) return n;
    if (!found && SameText(n, component)) found = n;
  }
  return found;
}

// The entry of folder for component from the kept listing: nothing when the
// folder was read and holds no such name, and the unkept answer (a stat, then
// the search) when the folder cannot be read.
std::optional<std::string> KeptEntry(const std::string& folder, std::string_view component) {
  const std::optional<TListing>& listing = KeptListing(folder.empty() ? "." : folder);
  if (!listing) {
    const std::string direct =
        (folder.empty() || folder.back() == '/' ? folder : folder + "/") + std::string(component);
    if (Exists(direct)) return std::string(component);
    return MatchEntry(folder, component);
  }
  const std::string c(component);
  if (listing->exact.count(c)) return c;
  auto it = listing->by_capitals.find(UpperCase(c));
  if (it == listing->by_capitals.end()) return std::nullopt;
  return it->second;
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
  // With the listings kept, every component is answered from them: a name
  // that is not there costs no call to the system at all.
  const bool kept = t_listings != nullptr;
  if (!kept && Exists(norm)) return norm;
  std::string current;  // resolved so far; "" means the working folder
  bool dotted = false;  // "." or ".." taken as written: only the system knows where they lead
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
      dotted = true;
    } else if (kept) {
      auto m = KeptEntry(folder, comp);
      if (!m) return std::nullopt;
      candidate = *m;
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
  if (current.empty() || ((!kept || dotted) && !Exists(current))) return std::nullopt;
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
  if (outermost_) t_listings = new std::unordered_map<std::string, std::optional<TListing>>();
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

const std::string& ProgramFolder() {
  static const std::string folder = [] {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return ExtractFilePath(std::string(buf));
  }();
  return folder;
}

}  // namespace kestrane
