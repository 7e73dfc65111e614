/*
 * Gives the program read access to the zip-format PK3 archives of a game folder. TPk3Archive lists
 * a zip's usable file entries once, keeps an upper-cased sorted lookup for binary-search name
 * finding, and unpacks one entry at a time under a lock, since the libzip handle is shared.
 * OpenPk3Shared caches archives per process by resolved path, size and modification time. TPk3Set
 * loads a folder's archives through that cache in name order and searches them from last to first,
 * so later files override earlier ones.
 */
#include "archives/pk3.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "archives/archive_messages.h"
#include "archives/entry_reference.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "core/tr.h"

namespace kestrane {

namespace {

// Both the constructor and Find build keys here, so "Maps\A.bsp" and "MAPS/a.bsp" match.
std::string Key(std::string_view name) {
  std::string k = UpperCase(name);
  std::replace(k.begin(), k.end(), '\\', '/');
  return k;
}

}  // namespace

bool IsZipFile(const std::string& path) {
  TFileStream f(ResolvePath(path), fmOpenRead | fmShareDenyWrite);
  uint8_t head[4] = {};
  // A file shorter than four bytes is never a zip.
  if (f.Read(head, 4) != 4) return false;
  return std::memcmp(head, "PK\3\4", 4) == 0 || std::memcmp(head, "PK\5\6", 4) == 0;
}

TPk3Archive::TPk3Archive(const std::string& path) : Path_(ResolvePath(path)) {
  { TFileStream probe(Path_, fmOpenRead | fmShareDenyWrite); }  // the program's file error when missing
  int error = 0;
  Zip = zip_open(Path_.c_str(), ZIP_RDONLY, &error);
  if (!Zip) throw Exception(Format(Tr(msg::kFileWrongType), path.c_str()));
  const zip_int64_t n = zip_get_num_entries(Zip, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(Zip, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) continue;
    std::string name = st.name;
    // Folder entries, empty names and names that would leave the archive are never listed, so Find
    // cannot reach them either.
    if (name.empty() || name.back() == '/' || !NameStaysInside(name)) continue;
    // The compressed size is 0 when libzip does not report it.
    Entries_.push_back({name, st.size, (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0, static_cast<uint64_t>(i)});
  }
  Lookup.reserve(Entries_.size());
  for (size_t i = 0; i < Entries_.size(); ++i) Lookup.emplace_back(Key(Entries_[i].Name), static_cast<int>(i));
  // Stable: of equal names the later entry stays later, and Find takes it.
  std::stable_sort(Lookup.begin(), Lookup.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

TPk3Archive::~TPk3Archive() {
  if (Zip) zip_discard(Zip);
}

// upper_bound stops past the last equal key, so its predecessor is the later duplicate. With keys
// A, B(1), B(3), C, Find("b") stops at C and returns entry 3.
int TPk3Archive::Find(std::string_view name) const {
  if (!NameStaysInside(name)) return -1;
  const std::string k = Key(name);
  auto it = std::upper_bound(Lookup.begin(), Lookup.end(), k,
                             [](const std::string& key, const auto& e) { return key < e.first; });
  if (it == Lookup.begin() || std::prev(it)->first != k) return -1;
  return std::prev(it)->second;
}

std::vector<uint8_t> TPk3Archive::Read(int entry) const {
  if (entry < 0 || entry >= static_cast<int>(Entries_.size()))
    throw Exception(Format(msg::kEntryReferenceNotFound, "?", Path_.c_str()));
  const TPk3Entry& e = Entries_[static_cast<size_t>(entry)];
  // Refused before the buffer is allocated, so a false size cannot cost more than
  // kPk3MaxEntrySize.
  if (e.Size > kPk3MaxEntrySize)
    throw Exception(Format(msg::kPk3EntryTooLarge, e.Name.c_str(), static_cast<unsigned long long>(e.Size),
                           static_cast<unsigned long long>(kPk3MaxEntrySize)));
  std::lock_guard<std::mutex> hold(ReadLock);
  zip_file_t* f = zip_fopen_index(Zip, e.Index, 0);
  if (!f) throw Exception(Format(msg::kPk3EntryDamaged, e.Name.c_str(), zip_strerror(Zip)));
  std::vector<uint8_t> out(static_cast<size_t>(e.Size));
  zip_int64_t got = 0;
  while (static_cast<uint64_t>(got) < e.Size) {
    zip_int64_t r = zip_fread(f, out.data() + got, e.Size - static_cast<uint64_t>(got));
    // A negative read marks the transfer failed; zero means the stream ended early, which the size
    // check below catches.
    if (r <= 0) {
      got = r < 0 ? -1 : got;
      break;
    }
    got += r;
  }
  // A stream that gives more than it says, or whose CRC is wrong, is damaged.
  uint8_t extra;
  // The one-byte probe must return 0; more data, or a CRC mismatch found at the end, counts as
  // damage.
  const bool damaged = got < 0 || static_cast<uint64_t>(got) != e.Size || zip_fread(f, &extra, 1) != 0;
  // The reason is copied before zip_fclose, which frees the handle that holds it.
  std::string reason = damaged ? zip_file_strerror(f) : "";
  zip_fclose(f);
  if (damaged) throw Exception(Format(msg::kPk3EntryDamaged, e.Name.c_str(), reason.c_str()));
  return out;
}

std::shared_ptr<const TPk3Archive> OpenPk3Shared(const std::string& path) {
  struct TKept {
    int64_t size, time;
    std::shared_ptr<const TPk3Archive> archive;
  };
  static std::mutex lock;
  static std::map<std::string, TKept> kept;
  const std::string full = ResolvePath(path);
  struct stat st {};
  // A file that cannot be stat'ed is opened every time and never cached.
  const bool known = stat(full.c_str(), &st) == 0;
  std::lock_guard<std::mutex> hold(lock);
  auto it = kept.find(full);
  if (known && it != kept.end() && it->second.size == st.st_size && it->second.time == st.st_mtime)
    return it->second.archive;
  // Constructed under the lock; if it throws, nothing is cached and the error reaches the caller.
  auto archive = std::make_shared<const TPk3Archive>(full);
  // A handful of game folders at most; past that the oldest choice is not worth tracking.
  if (kept.size() >= 64) kept.clear();
  if (known) kept[full] = {st.st_size, st.st_mtime, archive};
  return archive;
}

TPk3Set::TPk3Set(const std::string& folder, const std::string& first) {
  std::vector<std::string> names;
  const std::string dir = folder.empty() ? std::string(".") : folder;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* ent = readdir(d)) {
      std::string n = ent->d_name;
      if (SameText(ExtractFileExt(n), ".pk3")) names.push_back(n);
    }
    closedir(d);
  }
  // Sorted byte by byte, so case affects the order.
  std::sort(names.begin(), names.end());
  std::string lone;
  if (!first.empty()) {
    const std::string file = ExtractFileName(first);
    // The match is on the exact file name only, so a different case counts as absent.
    if (std::find(names.begin(), names.end(), file) == names.end()) lone = first;
  }
  for (const std::string& n : names) {
    try {
      Archives.push_back(OpenPk3Shared(IncludeTrailingDelimiter(dir) + n));
    } catch (const Exception&) {
      // A damaged sibling is passed over, as the game does.
    }
  }
  // Unlike the folder's files, a failure here is not caught and leaves the constructor.
  if (!lone.empty()) Archives.push_back(OpenPk3Shared(lone));
}

TPk3Set::~TPk3Set() = default;

int TPk3Set::Find(std::string_view name, int& entry) {
  for (int i = static_cast<int>(Archives.size()) - 1; i >= 0; --i) {
    entry = Archives[static_cast<size_t>(i)]->Find(name);
    // When nothing matches, entry is left at -1 from the first archive searched.
    if (entry >= 0) return i;
  }
  return -1;
}

std::unique_ptr<TStream> TPk3Set::Open(std::string_view name) {
  int entry;
  const int a = Find(name, entry);
  if (a < 0) return nullptr;
  // The whole entry is unpacked into memory before the stream is returned.
  return std::make_unique<TMemoryStream>(Archives[static_cast<size_t>(a)]->Read(entry));
}

std::string TPk3Set::Locate(std::string_view name) {
  int entry;
  const int a = Find(name, entry);
  if (a < 0) return "";
  const TPk3Archive& z = *Archives[static_cast<size_t>(a)];
  return MakeEntryReference(z.Path(), z.Entries()[static_cast<size_t>(entry)].Name);
}

}  // namespace kestrane
