#pragma once
// PK3 archives (zip files, as Quake 3 and its descendants keep their data),
// read through libzip. Names are the zip's, '/' separated; lookups ignore
// letter case and accept '\'. Entries whose names would leave the archive
// (absolute, a drive, a ".." part) are not listed and cannot be found.
//
// Entry sizes are bounded: an entry that says it unpacks to more than
// kPk3MaxEntrySize (the largest picture or model the program reads) is
// refused before anything is allocated, and libzip stops at the stated size
// and checks the CRC, so a zip bomb costs at most that much.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_source.h"

struct zip;

namespace kestrane {

inline constexpr uint64_t kPk3MaxEntrySize = uint64_t{256} << 20;

struct TPk3Entry {
  std::string Name;
  uint64_t Size = 0;        // unpacked
  uint64_t Compressed = 0;  // as stored
  uint64_t Index = 0;       // libzip's index
};

// Whether the file starts as a zip file does ("PK\3\4", or an empty zip).
bool IsZipFile(const std::string& path);

class TPk3Archive {
 public:
  // Raises the program's file error when the file cannot be opened and
  // "unsuitable type" when it is not a zip.
  explicit TPk3Archive(const std::string& path);
  ~TPk3Archive();
  TPk3Archive(const TPk3Archive&) = delete;
  TPk3Archive& operator=(const TPk3Archive&) = delete;

  const std::string& Path() const { return Path_; }
  // Entries in the zip's order (folders, whose names end in '/', left out).
  const std::vector<TPk3Entry>& Entries() const { return Entries_; }
  // The entry of that name (the last one when the zip names it twice), or -1.
  int Find(std::string_view name) const;
  // The entry's bytes; raises an Exception naming the entry when it is too
  // large or its data is damaged.
  std::vector<uint8_t> Read(int entry) const;

 private:
  std::string Path_;
  zip* Zip = nullptr;
  std::vector<TPk3Entry> Entries_;
  std::vector<std::pair<std::string, int>> Lookup;  // upper-cased '/' name, entry; sorted
  mutable std::mutex ReadLock;                      // libzip's archive is not to be read from two threads at once
};

// The archive at path, shared: a folder of PK3s is opened once per process
// and kept while its files keep their size and time (a model browser opens
// hundreds of models and textures out of the same few archives). Raises as
// the constructor does.
std::shared_ptr<const TPk3Archive> OpenPk3Shared(const std::string& path);

// The PK3 files of one folder in the game's order: by name, a later file's
// entry overriding an earlier one's. Open and Locate take entry names.
class TPk3Set : public TFileSource {
 public:
  // The archives of folder whose names end in ".pk3" (any case). When
  // first is given and not in the folder's list it is put last (it wins).
  explicit TPk3Set(const std::string& folder, const std::string& first = "");
  ~TPk3Set() override;
  std::unique_ptr<TStream> Open(std::string_view name) override;
  std::string Locate(std::string_view name) override;
  size_t Count() const { return Archives.size(); }

 private:
  // The archive holding name (the last in order), and its entry; -1 none.
  int Find(std::string_view name, int& entry);
  std::vector<std::shared_ptr<const TPk3Archive>> Archives;
};

}  // namespace kestrane
