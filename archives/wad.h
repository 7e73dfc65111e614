#pragma once
// The program's own lump archive: tagged "PWAD" like a game WAD, but every lump
// and the directory are compressed blobs, and lump names are long texts
// (usually full file paths). A lump may itself be an archive; "outer|inner"
// reaches into it.
//
// File layout (little-endian): "PWAD", the directory blob's offset D, the lump
// count n, the lump blobs, and at D one blob holding n records of 264 bytes:
// blob offset (int32), blob length (int32: 4 + compressed length), name (a
// length byte and up to 255 characters, zero-filled).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/blob.h"
#include "core/name_list.h"
#include "core/stream.h"

namespace kestrane {

struct TWadRecord {
  int32_t offset = 0;
  int32_t length = 0;
  std::string name;  // at most 255 characters
};

inline constexpr int kWadRecordSize = 264;
inline constexpr int kWadMaxLumps = 65535;
// The most archives-in-lumps one "A|B|..." name may pass through.
inline constexpr int kWadMaxNesting = 16;

class TWad {
 public:
  // How the archive stream was obtained.
  enum TSource { wsMemory = 0, wsFile = 1, wsCaller = 2, wsLump = 3 };

  // A new empty archive in memory: "PWAD", 0, 0 and no directory blob.
  TWad();
  virtual ~TWad();
  TWad(const TWad&) = delete;
  TWad& operator=(const TWad&) = delete;

  static std::unique_ptr<TWad> CreateFromFile(const std::string& file_name);
  // The stream stays the caller's; it is read from its current position.
  static std::unique_ptr<TWad> CreateOnStream(TStream& stream);
  // The named lump of another archive, read as an archive in its own right.
  static std::unique_ptr<TWad> CreateFromLump(TWad& archive, std::string_view lump_name);

  // Writes the named lump's bytes (uncompressed) into destination, which is
  // emptied first and left at 0. A name with "|" reaches into nested archives.
  // A missing lump raises the "not found" exception.
  virtual bool ExtractLump(std::string_view name, TStream& destination);
  virtual bool LumpExists(std::string_view name) const { return FindLump(name) != -1; }

  // Index into the sorted records, or -1. Names compare without regard to case.
  int FindLump(std::string_view name) const;
  // The first of the sorted records whose name ends in the file name (the
  // part after the last '\\' or '/'), without regard to case, or -1. Answered
  // from an index made on the first call (one archive is not shared between
  // threads).
  int FindLumpByFileName(std::string_view file_name) const;
  // Clears the list and adds every lump name in sorted order.
  void GetLumpNames(TStringList& list) const;

  int Count() const { return static_cast<int>(records_.size()); }
  const TWadRecord& Record(int index) const { return records_.at(static_cast<size_t>(index)); }
  TSource Source() const { return source_; }
  TStream& Stream() { return *stream_; }

 private:
  TWad(TStream* stream, std::unique_ptr<TStream> owned, TSource source);
  void ReadDirectory();

  TStream* stream_ = nullptr;
  std::unique_ptr<TStream> owned_;
  std::vector<TWadRecord> records_;  // sorted by upper-cased name
  // File-name parts in capitals -> first record (made by FindLumpByFileName).
  mutable std::unordered_map<std::string, int> by_file_name_;
  mutable bool by_file_name_made_ = false;
  TSource source_ = wsMemory;
};

// Reads the archive header and the directory records in file order (the
// writers need them as stored). Raises the "unsuitable type" exception for a
// stream that is not such an archive. Records whose blob lies outside the
// stream are kept when keep_all is set (rewriting keeps them as they were) and
// dropped otherwise (a reader never follows them).
void ReadWadDirectory(TStream& stream, int32_t& directory_offset, std::vector<TWadRecord>& records, bool keep_all);

// The writers. Listed files are read from disk; each lump is named by the
// listed name without its first prefix_length characters (at most 255 kept).
// The handler is given to every blob the writer makes.
void CreateWadFile(const std::string& file_name, const std::vector<std::string>& files, int prefix_length,
                   const TZProgressEvent& handler, TCompressionLevel level);
// Appends the listed files whose stored name is not already there (compared
// with case) and rewrites the directory.
void AddFilesToWad(const std::string& file_name, const std::vector<std::string>& files, int prefix_length,
                   const TZProgressEvent& handler, TCompressionLevel level);
// Stores the stream (from its start) as the named lump, replacing the last
// lump of exactly that name or adding one; makes the archive when missing. A
// replaced lump's old blob stays in the file, unreferenced.
void StoreStreamInWad(const std::string& file_name, const std::string& lump_name, TStream& stream,
                      const TZProgressEvent& handler, TCompressionLevel level, int prefix_length);

}  // namespace kestrane
