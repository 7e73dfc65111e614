#pragma once
// One name space over a Quake-family game folder: loose files beside the map,
// the numbered archives pak0.pak ... pak9.pak of that folder, the PAK or BSP
// file named, and the textures embedded in every version 29/30 BSP met on the
// way. A name is a loose file first, then an archive entry; the most recently
// added entry wins, so later archives override earlier ones.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "core/name_list.h"
#include "core/stream.h"

namespace kestrane {

// The run time's input/output error (a named container that cannot be opened).
class EInOutError : public Exception {
 public:
  EInOutError(const std::string& message, int code) : Exception(message), ErrorCode(code) {}
  int ErrorCode;
};

struct TPakEntry {
  int container = 0;   // index into the container paths
  std::string name;    // "\" separates folders; at most 56 characters
  int32_t offset = 0;  // start of the data in the container file
  int32_t size = 0;
};

// Filled by OpenEntry, owned by the caller.
struct TPakEntryHandle {
  int index = -1;  // the entry, or -1 for a loose file on disk
  std::unique_ptr<TFileStream> file;
  int64_t start = 0;  // of the data in the file
  int64_t size = 0;   // the entry's, or the loose file's
};

class TPakDir {
 public:
  // The game folder of file_name (its PAK0..9 files and the container
  // itself), and of second_file_name when one is given (relative to the
  // first's folder). Opening a named container that does not exist raises
  // EInOutError.
  explicit TPakDir(const std::string& file_name, const std::string& second_file_name = "");

  // A name from outside (an archive's directory, a scene file, the command
  // line): a loose file is looked for only inside the game folders, so an
  // absolute name or one with a ".." component finds archive entries only.
  bool OpenEntry(TPakEntryHandle& handle, std::string_view name) const;
  // The program's own names, which may be files on disk anywhere (a map named
  // by its path, a palette one folder up, a name the resolver found).
  bool OpenEntryOrFile(TPakEntryHandle& handle, std::string_view name) const;
  bool CloseEntry(TPakEntryHandle& handle) const;
  // True only when all count bytes were read. Reads are not limited to the
  // entry, but never go outside the container file.
  bool ReadEntry(TPakEntryHandle& handle, void* buffer, int64_t count) const;
  bool SeekEntry(TPakEntryHandle& handle, int64_t position) const;
  int64_t EntryPosition(const TPakEntryHandle& handle) const;
  int64_t EntrySize(const TPakEntryHandle& handle) const;
  // Appends every entry name, from the last added to the first.
  void GetEntryNames(TStringList& list) const;

  // The index of the entry a name finds among the archive entries (not loose
  // files), or -1. Names compare without regard to case, "/" like "\".
  int FindEntry(std::string_view name) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  const TPakEntry& Entry(int index) const { return entries_.at(static_cast<size_t>(index)); }
  const std::string& Container(const TPakEntry& e) const { return containers_[static_cast<size_t>(e.container)]; }
  const std::string& BaseDirectory() const { return base_dir_; }

  // The linear search from the newest entry, kept for comparison (benchmarks).
  int FindEntryLinear(std::string_view name) const;

 private:
  void AddPakFiles(const std::string& directory);
  void AddContainer(const std::string& path, bool named);
  void AddEntry(std::string name, int container, int64_t offset, int64_t size, bool scan_bsp);
  void AddBspTextures(int container, int64_t base);
  bool Open(TPakEntryHandle& handle, std::string_view name, bool contained) const;
  bool OpenLoose(TPakEntryHandle& handle, const std::string& directory, const std::string& name, bool contained) const;

  std::string base_dir_;    // a real folder path ending in "/", or empty
  std::string second_dir_;  // likewise
  std::vector<std::string> containers_;
  std::vector<TPakEntry> entries_;
  // Upper-cased name with "\" separators -> newest entry of that name.
  std::unordered_map<std::string, int> index_;
  // The maps whose texture tables were added, as container and offset: a
  // directory naming one map many times adds its textures once.
  std::set<std::pair<int, int64_t>> scanned_maps_;
};

// 1 for BSP versions 29 and 30, 2 for 38, 3 for 46, -1 otherwise.
int BspFamily(int version);
// The BSP version of an opened entry (first 160 bytes): 38 or 46 for "IBSP"
// maps, 29 or 30 for the Quake 1 family, else -1.
int ProbeBspVersion(const TPakDir& dir, TPakEntryHandle& handle);
// The BSP version of a map file, or of the first map of a PAK; -1 when none.
int DetectMapVersion(const std::string& file_name);

}  // namespace kestrane
