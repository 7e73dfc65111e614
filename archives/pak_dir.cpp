#include "archives/pak_dir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "archives/archive_messages.h"
#include "core/binary_reader.h"
#include "core/paths.h"
#include "core/strutil.h"

namespace kestrane {

namespace {

constexpr int kPakNameSize = 56;
constexpr int kPakEntrySize = 64;
constexpr int kBspHeaderSize = 160;
constexpr int kMipHeaderSize = 40;

// Names are kept with "\" and looked up upper-cased.
std::string BackslashName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string LookupKey(std::string_view name) { return UpperCase(BackslashName(name)); }

bool HasExtension(std::string_view name, std::string_view ext) { return SameText(ExtractFileExt(name), ext); }

// The full path of a program name: "\" or "/", exact or matched without regard
// to case, made absolute. Nothing here changes the working folder.
std::string FullPath(std::string_view name) {
  std::string p = ResolvePath(name);
  if (p.empty()) return p;
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  return ec ? p : abs.lexically_normal().string();
}

[[noreturn]] void RaiseInOut(int err) {
  if (err == ENOENT || err == ENOTDIR) throw EInOutError(msg::kInOutFileNotFound, 2);
  if (err == EACCES || err == EPERM) throw EInOutError(msg::kInOutAccessDenied, 5);
  throw EInOutError(Format(msg::kInOutError, err), err);
}

int64_t FileSizeOf(TFileStream& f) { return f.Seek(0, soEnd); }

}  // namespace

TPakDir::TPakDir(const std::string& file_name, const std::string& second_file_name) {
  // Names are made full paths first: a bare "maps.pak" in the current folder
  // has that folder for its base, not none.
  std::string first = FullPath(file_name);
  base_dir_ = first.empty() ? std::string() : ExtractFilePath(first);
  if (!base_dir_.empty()) {
    base_dir_ = IncludeTrailingDelimiter(base_dir_);
    AddPakFiles(base_dir_);
    AddContainer(first, true);
  }
  if (!second_file_name.empty()) {
    // The second name counts from the base folder unless it is absolute.
    std::string second = NormalizePath(second_file_name);
    if (second[0] != '/') second = base_dir_ + second;
    second = FullPath(second);
    second_dir_ = ExtractFilePath(second);
    if (!second_dir_.empty()) {
      second_dir_ = IncludeTrailingDelimiter(second_dir_);
      AddPakFiles(second_dir_);
      AddContainer(second, true);
    }
  }
  entries_.shrink_to_fit();
}

void TPakDir::AddPakFiles(const std::string& directory) {
  if (!DirectoryExists(directory)) return;
  for (int i = 0; i <= 9; ++i) {
    auto found = FindPath(JoinPath(directory, Format("pak%d.pak", i)));
    if (found && FileExists(*found)) AddContainer(FullPath(*found), false);
  }
}

void TPakDir::AddContainer(const std::string& path, bool named) {
  std::unique_ptr<TFileStream> f;
  if (!FileExists(path)) {
    if (named) RaiseInOut(DirectoryExists(path) ? EISDIR : ENOENT);
    return;
  }
  try {
    f = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    if (named) RaiseInOut(EACCES);
    return;
  }
  uint8_t head[12];
  int64_t got = f->Read(head, 12);
  if (got < 4) return;
  int64_t file_size = FileSizeOf(*f);
  if (std::memcmp(head, "PACK", 4) == 0) {
    if (got < 12) return;
    BinaryReader h(head, 12);
    h.Skip(4);
    int64_t dir_offset = h.I32();
    int64_t dir_length = h.I32();
    // A directory outside the file is refused; one that runs past its end is
    // read as far as whole entries are there, so a lying length costs nothing.
    if (dir_offset < 0 || dir_length <= 0 || dir_offset > file_size) return;
    int64_t count = std::min(dir_length, file_size - dir_offset) / kPakEntrySize;
    if (count <= 0) return;
    std::vector<uint8_t> dir(static_cast<size_t>(count * kPakEntrySize));
    f->Seek(dir_offset, soBeginning);
    count = ReadUpTo(*f, dir.data(), static_cast<int64_t>(dir.size())) / kPakEntrySize;
    f.reset();
    containers_.push_back(path);
    int container = static_cast<int>(containers_.size()) - 1;
    if (entries_.capacity() < entries_.size() + static_cast<size_t>(count))
      entries_.reserve(entries_.size() + static_cast<size_t>(count) + 500);
    BinaryReader r(dir.data(), static_cast<size_t>(count * kPakEntrySize));
    for (int64_t i = 0; i < count; ++i) {
      std::string name = r.Name(kPakNameSize);  // a name that fills all 56 bytes has no zero
      int64_t offset = r.I32();
      int64_t size = r.I32();
      // Entries whose data is not inside the file are skipped, never followed.
      if (offset < 0 || size < 0 || offset + size > file_size) continue;
      AddEntry(std::move(name), container, offset, size, true);
    }
    return;
  }
  int32_t version;
  std::memcpy(&version, head, 4);
  if ((version == 29 || version == 30) && HasExtension(path, ".bsp")) {
    f.reset();
    containers_.push_back(path);
    AddBspTextures(static_cast<int>(containers_.size()) - 1, 0);
  }
}

void TPakDir::AddEntry(std::string name, int container, int64_t offset, int64_t size, bool scan_bsp) {
  if (name.size() > kPakNameSize) name.resize(kPakNameSize);
  name = BackslashName(name);
  entries_.push_back({container, name, static_cast<int32_t>(offset), static_cast<int32_t>(size)});
  int index = static_cast<int>(entries_.size()) - 1;
  index_[LookupKey(name)] = index;  // the newest entry of a name wins
  // The map is scanned where it was just added, not looked up again by name: a
  // loose file or another archive's entry of the same name must not lend its
  // textures to this container.
  if (scan_bsp && HasExtension(name, ".bsp")) AddBspTextures(container, offset);
}

void TPakDir::AddBspTextures(int container, int64_t base) {
  // Entries are bounded by the bytes that describe them: a texture needs its
  // own offset in the map's table, and a map's table is read once however many
  // directory entries name it.
  if (!scanned_maps_.emplace(container, base).second) return;
  const std::string path = containers_[static_cast<size_t>(container)];
  std::unique_ptr<TFileStream> f;
  try {
    f = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    return;
  }
  int64_t file_size = FileSizeOf(*f);
  auto read_at = [&](int64_t at, void* buf, int64_t n) {
    if (at < 0 || at > file_size || n > file_size - at) return false;
    f->Seek(at, soBeginning);
    try {
      f->ReadBuffer(buf, n);
    } catch (const EReadError&) {
      return false;
    }
    return true;
  };
  uint8_t head[kBspHeaderSize] = {};
  int64_t avail = std::min<int64_t>(kBspHeaderSize, file_size - base);
  if (avail < 28 || !read_at(base, head, avail)) return;
  BinaryReader h(head, sizeof head);
  int32_t version = h.I32();
  if (version != 29 && version != 30) return;
  h.Seek(20);
  int64_t lump = base + h.I32();
  uint8_t cnt[4];
  if (!read_at(lump, cnt, 4)) return;
  int64_t n = BinaryReader(cnt, 4).I32();
  // Never more offsets than the file can hold.
  if (n <= 0 || n > (file_size - lump - 4) / 4) return;
  std::vector<uint8_t> table(static_cast<size_t>(n) * 4);
  if (!read_at(lump + 4, table.data(), n * 4)) return;
  BinaryReader t(table.data(), table.size());
  uint8_t mip[kMipHeaderSize];
  for (int64_t i = 0; i < n; ++i) {
    int64_t tex = t.I32();
    if (tex < 0) continue;  // a texture missing from the map
    int64_t at = lump + tex;
    if (!read_at(at, mip, kMipHeaderSize)) continue;
    BinaryReader m(mip, sizeof mip);
    std::string name = m.Name(16);
    int64_t w = m.I32();
    int64_t hgt = m.I32();
    if (w <= 0 || hgt <= 0) continue;
    int64_t size = w * hgt + kMipHeaderSize;
    if (size > file_size - at) continue;
    AddEntry(std::move(name), container, at, size, false);
  }
}

int TPakDir::FindEntry(std::string_view name) const {
  auto it = index_.find(LookupKey(name));
  return it == index_.end() ? -1 : it->second;
}

int TPakDir::FindEntryLinear(std::string_view name) const {
  std::string n = BackslashName(name);
  for (int i = static_cast<int>(entries_.size()) - 1; i >= 0; --i)
    if (SameText(entries_[static_cast<size_t>(i)].name, n)) return i;
  return -1;
}

namespace {
// Whether a relative name stays inside the folder it is joined to: names come
// from archives, scene files and the command line, and must not reach the
// host's files through an absolute path or a ".." component.
bool StaysInside(const std::string& rel) {
  if (rel.empty() || rel[0] == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    std::string_view part(rel.data() + start, (slash == std::string::npos ? rel.size() : slash) - start);
    if (part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}
}  // namespace

bool TPakDir::OpenLoose(TPakEntryHandle& handle, const std::string& directory, const std::string& name,
                        bool contained) const {
  std::string rel = NormalizePath(name);
  if (contained && !StaysInside(rel)) return false;
  std::string candidate = (!rel.empty() && rel[0] == '/') ? rel : JoinPath(directory, rel);
  auto found = FindPath(candidate);
  if (!found || !FileExists(*found)) return false;
  try {
    handle.file = std::make_unique<TFileStream>(*found, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    return false;
  }
  handle.index = -1;
  handle.start = 0;
  handle.size = FileSizeOf(*handle.file);
  handle.file->Seek(0, soBeginning);
  return true;
}

bool TPakDir::OpenEntry(TPakEntryHandle& handle, std::string_view name) const { return Open(handle, name, true); }

bool TPakDir::OpenEntryOrFile(TPakEntryHandle& handle, std::string_view name) const {
  return Open(handle, name, false);
}

bool TPakDir::Open(TPakEntryHandle& handle, std::string_view name, bool contained) const {
  handle.file.reset();
  handle.index = -1;
  std::string n = BackslashName(name);
  if (n.empty()) return false;
  if (!second_dir_.empty() && OpenLoose(handle, second_dir_, n, contained)) return true;
  if (base_dir_.empty() || !DirectoryExists(base_dir_)) return false;
  if (OpenLoose(handle, base_dir_, n, contained)) return true;
  int i = FindEntry(n);
  if (i < 0) return false;
  const TPakEntry& e = entries_[static_cast<size_t>(i)];
  // The entry's container was read when the directory was built; it failing to
  // open now is the run time's input/output error.
  try {
    handle.file = std::make_unique<TFileStream>(Container(e), fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    RaiseInOut(FileExists(Container(e)) ? EACCES : ENOENT);
  }
  handle.index = i;
  handle.start = e.offset;
  handle.size = e.size;
  handle.file->Seek(e.offset, soBeginning);
  return true;
}

bool TPakDir::CloseEntry(TPakEntryHandle& handle) const {
  bool had = static_cast<bool>(handle.file);
  handle.file.reset();
  return had;
}

bool TPakDir::ReadEntry(TPakEntryHandle& handle, void* buffer, int64_t count) const {
  if (!handle.file || count < 0) return false;
  return ReadUpTo(*handle.file, buffer, count) == count;
}

bool TPakDir::SeekEntry(TPakEntryHandle& handle, int64_t position) const {
  if (!handle.file) return false;
  int64_t at = handle.start + position;
  if (at < 0) return false;
  return handle.file->Seek(at, soBeginning) == at;
}

int64_t TPakDir::EntryPosition(const TPakEntryHandle& handle) const {
  if (!handle.file) return 0;
  return handle.file->GetPosition() - handle.start;
}

int64_t TPakDir::EntrySize(const TPakEntryHandle& handle) const { return handle.size; }

void TPakDir::GetEntryNames(TStringList& list) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) list.Add(it->name);
}

// ---- free functions

int BspFamily(int version) {
  switch (version) {
    case 29:
    case 30: return 1;
    case 38: return 2;
    case 46: return 3;
    default: return -1;
  }
}

int ProbeBspVersion(const TPakDir& dir, TPakEntryHandle& handle) {
  uint8_t head[kBspHeaderSize] = {};
  int64_t start = dir.EntryPosition(handle);
  if (!dir.ReadEntry(handle, head, kBspHeaderSize)) {
    // A map shorter than the largest header still tells its version.
    dir.SeekEntry(handle, start);
    if (!dir.ReadEntry(handle, head, 8)) return -1;
  }
  BinaryReader r(head, sizeof head);
  int32_t first = r.I32();
  int32_t second = r.I32();
  bool ibsp = std::memcmp(head, "IBSP", 4) == 0;
  if (!ibsp && first != 29 && first != 30) return -1;
  if (second == 38 || second == 46) return second;
  if (first == 29 || first == 30) return first;
  return -1;
}

int DetectMapVersion(const std::string& file_name) {
  std::string name = file_name.substr(0, file_name.find('\0'));
  name = Trim(name);
  if (name.empty()) return -1;
  TPakDir dir(name);
  TPakEntryHandle h;
  if (HasExtension(name, ".pak")) {
    TStringList names;
    dir.GetEntryNames(names);
    for (const auto& n : names) {
      if (!HasExtension(n, ".bsp")) continue;
      if (dir.OpenEntry(h, n)) {
        int v = ProbeBspVersion(dir, h);
        dir.CloseEntry(h);
        return v;
      }
    }
    return -1;
  }
  if (HasExtension(name, ".bsp")) {
    if (dir.OpenEntryOrFile(h, FullPath(name))) {
      int v = ProbeBspVersion(dir, h);
      dir.CloseEntry(h);
      return v;
    }
  }
  return -1;
}

}  // namespace kestrane
