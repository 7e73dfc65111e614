#include "archives/wad.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archives/archive_messages.h"
#include "archives/sub_stream.h"
#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/core_messages.h"
#include "core/file_replace.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "core/tr.h"

namespace kestrane {

namespace {

constexpr char kTag[4] = {'P', 'W', 'A', 'D'};

[[noreturn]] void WrongType(std::string reason) { throw Exception(Tr(msg::kWadWrongType), std::move(reason)); }

bool NameLess(const TWadRecord& a, const TWadRecord& b) { return CompareText(a.name, b.name) < 0; }

void PutRecord(uint8_t* out, const TWadRecord& r) {
  std::memset(out, 0, kWadRecordSize);
  BinaryWriter::PutU32(out, static_cast<uint32_t>(r.offset));
  BinaryWriter::PutU32(out + 4, static_cast<uint32_t>(r.length));
  size_t n = std::min<size_t>(r.name.size(), 255);
  out[8] = static_cast<uint8_t>(n);
  std::memcpy(out + 9, r.name.data(), n);
}

std::string StoredName(const std::string& listed, int prefix_length) {
  size_t cut = prefix_length > 0 ? std::min(listed.size(), static_cast<size_t>(prefix_length)) : 0;
  std::string s = listed.substr(cut);
  if (s.size() > 255) s.resize(255);
  return s;
}

// Compresses a blob held by a fresh component into the archive at its end and
// answers the record for it.
TWadRecord AppendBlob(TStream& archive, TBinaryData& blob, TCompressionLevel level) {
  blob.SetCompressionLevel(level);
  TMemoryStream packed;
  blob.SaveToStream(packed, true);
  TWadRecord r;
  int64_t end = archive.Seek(0, soEnd);
  r.offset = static_cast<int32_t>(end);
  r.length = static_cast<int32_t>(packed.GetSize());
  archive.WriteBuffer(packed.Memory(), packed.GetSize());
  return r;
}

TWadRecord AppendFile(TStream& archive, const std::string& listed, int prefix_length, const TZProgressEvent& handler,
                      TCompressionLevel level) {
  TBinaryData blob;
  blob.SetOnProgress(handler);
  {
    TFileStream f(ResolvePath(listed), fmOpenRead | fmShareDenyWrite);
    blob.LoadFromStream(f, false);
  }
  TWadRecord r = AppendBlob(archive, blob, level);
  r.name = StoredName(listed, prefix_length);
  return r;
}

// Appends the directory blob of the records, and patches D and n.
void WriteDirectory(TStream& archive, const std::vector<TWadRecord>& records, const TZProgressEvent& handler,
                    TCompressionLevel level) {
  if (records.size() > static_cast<size_t>(kWadMaxLumps)) throw Exception(Tr(msg::kWadWrongType));
  std::vector<uint8_t> raw(records.size() * kWadRecordSize);
  for (size_t i = 0; i < records.size(); ++i) PutRecord(raw.data() + i * kWadRecordSize, records[i]);
  TBinaryData dir;
  dir.SetOnProgress(handler);
  TMemoryStream src(std::move(raw));
  dir.LoadFromStream(src, false);
  TWadRecord d = AppendBlob(archive, dir, level);
  archive.SetPosition(4);
  archive.WriteInt32(d.offset);
  archive.WriteInt32(static_cast<int32_t>(records.size()));
  archive.Seek(0, soEnd);
}

}  // namespace

void ReadWadDirectory(TStream& stream, int32_t& directory_offset, std::vector<TWadRecord>& records, bool keep_all) {
  records.clear();
  int64_t base = stream.GetPosition();
  char tag[4];
  if (stream.Read(tag, 4) != 4 || std::memcmp(tag, kTag, 4) != 0) WrongType("no archive tag at the start");
  int32_t d, n;
  try {
    d = stream.ReadInt32();
    n = stream.ReadInt32();
  } catch (const EReadError&) {
    WrongType("the header ends early");
  }
  directory_offset = d;
  int64_t size = stream.GetSize();
  // A directory that cannot be where the header says, or more lumps than an
  // archive can hold, is not followed.
  if (n == 0 && d == 0) return;  // made in memory, nothing stored yet
  if (n < 0 || n > kWadMaxLumps) WrongType(Format("lump count %d (0 to %d)", n, static_cast<int>(kWadMaxLumps)));
  if (d < 12 || base + d > size)
    WrongType(Format("directory offset %d outside the %lld-byte file", d, static_cast<long long>(size - base)));
  stream.SetPosition(base + d);
  TBinary blob;
  blob.LoadFromStream(stream, true);
  if (blob.Size() < static_cast<int64_t>(n) * kWadRecordSize)
    WrongType(Format("directory of %lld bytes for %d lumps", static_cast<long long>(blob.Size()), n));
  BinaryReader r(blob.Memory(), static_cast<size_t>(blob.Size()));
  records.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    TWadRecord rec;
    rec.offset = r.I32();
    rec.length = r.I32();
    uint8_t len = r.U8();
    rec.name.assign(reinterpret_cast<const char*>(r.Current()), len);
    r.Skip(255);
    bool inside = rec.offset >= 0 && rec.length >= 4 && base + rec.offset + rec.length <= size;
    if (inside || keep_all) records.push_back(std::move(rec));
  }
}

TWad::TWad() : TWad(nullptr, std::make_unique<TMemoryStream>(), wsMemory) {
  stream_->WriteBuffer(kTag, 4);
  stream_->WriteInt32(0);
  stream_->WriteInt32(0);
  stream_->SetPosition(0);
}

TWad::TWad(TStream* stream, std::unique_ptr<TStream> owned, TSource source)
    : stream_(stream ? stream : owned.get()), owned_(std::move(owned)), source_(source) {}

TWad::~TWad() = default;

void TWad::ReadDirectory() {
  int32_t d;
  ReadWadDirectory(*stream_, d, records_, false);
  std::stable_sort(records_.begin(), records_.end(), NameLess);
}

std::unique_ptr<TWad> TWad::CreateFromFile(const std::string& file_name) {
  auto f = std::make_unique<TFileStream>(ResolvePath(file_name), fmOpenRead | fmShareDenyWrite);
  std::unique_ptr<TWad> w(new TWad(nullptr, std::move(f), wsFile));
  w->ReadDirectory();
  return w;
}

std::unique_ptr<TWad> TWad::CreateOnStream(TStream& stream) {
  // Lumps are found by offsets from the archive's start; an archive that does
  // not begin at the stream's start is seen through a window.
  std::unique_ptr<TWad> w;
  int64_t at = stream.GetPosition();
  if (at == 0) {
    w.reset(new TWad(&stream, nullptr, wsCaller));
  } else {
    auto window = std::make_unique<TSubStream>(&stream, at, stream.GetSize() - at);
    w.reset(new TWad(nullptr, std::move(window), wsCaller));
  }
  w->ReadDirectory();
  return w;
}

std::unique_ptr<TWad> TWad::CreateFromLump(TWad& archive, std::string_view lump_name) {
  auto m = std::make_unique<TMemoryStream>();
  archive.ExtractLump(lump_name, *m);
  m->SetPosition(0);
  std::unique_ptr<TWad> w(new TWad(nullptr, std::move(m), wsLump));
  w->ReadDirectory();
  return w;
}

int TWad::FindLump(std::string_view name) const {
  if (records_.empty()) return -1;
  auto it = std::lower_bound(records_.begin(), records_.end(), name,
                             [](const TWadRecord& r, std::string_view n) { return CompareText(r.name, n) < 0; });
  if (it == records_.end() || !SameText(it->name, name)) return -1;
  return static_cast<int>(it - records_.begin());
}

int TWad::FindLumpByFileName(std::string_view file_name) const {
  if (!by_file_name_made_) {
    for (size_t i = 0; i < records_.size(); ++i)
      by_file_name_.emplace(UpperCase(ExtractFileName(records_[i].name)), static_cast<int>(i));  // keeps the first
    by_file_name_made_ = true;
  }
  auto it = by_file_name_.find(UpperCase(ExtractFileName(file_name)));
  return it == by_file_name_.end() ? -1 : it->second;
}

void TWad::GetLumpNames(TStringList& list) const {
  list.Clear();
  for (const auto& r : records_) list.Add(r.name);
}

bool TWad::ExtractLump(std::string_view name, TStream& destination) {
  destination.SetPosition(0);
  destination.SetSize(0);
  // "A|B|C" names lump C of the archive in lump B of the archive in lump A.
  // Each level is opened in memory; past kWadMaxNesting levels the name is
  // refused, so a chain of archives cannot grow without bound, and only the
  // level being read is held at a time.
  if (static_cast<int>(std::count(name.begin(), name.end(), '|')) > kWadMaxNesting)
    throw Exception(std::string(Tr(msg::kWadLumpNotFound)) + ":\r\n" + std::string(name));
  std::unique_ptr<TWad> inner;
  TWad* at = this;
  for (size_t bar = name.find('|'); bar != std::string_view::npos; bar = name.find('|')) {
    std::unique_ptr<TWad> next = CreateFromLump(*at, name.substr(0, bar));
    inner = std::move(next);
    at = inner.get();
    name.remove_prefix(bar + 1);
  }
  if (at != this) return at->ExtractLump(name, destination);
  int i = FindLump(name);
  if (i < 0) throw Exception(std::string(Tr(msg::kWadLumpNotFound)) + ":\r\n" + std::string(name));
  const TWadRecord& r = records_[static_cast<size_t>(i)];
  TSubStream window(stream_, r.offset, r.length);
  // The stored form (the length, then the zlib data) is inflated straight into
  // the destination a buffer at a time, so a large lump is never held whole.
  const int32_t n = window.ReadInt32();
  if (n > 0) {
    TDecompressionStream z(window);
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(n, TBinary::kBufferSize)));
    for (int64_t done = 0; done < n;) {
      const int64_t chunk = std::min<int64_t>(static_cast<int64_t>(buf.size()), n - done);
      z.ReadExact(buf.data(), chunk);
      destination.WriteBuffer(buf.data(), chunk);
      done += chunk;
    }
    z.Close();
  }
  destination.SetPosition(0);
  return true;
}

// ---- writers

void CreateWadFile(const std::string& file_name, const std::vector<std::string>& files, int prefix_length,
                   const TZProgressEvent& handler, TCompressionLevel level) {
  if (files.size() > static_cast<size_t>(kWadMaxLumps)) throw Exception(Tr(msg::kWadWrongType));
  // Built under a temporary name beside the target and renamed when complete,
  // so a missing input file never leaves a broken archive, nor destroys an
  // existing one of that name.
  ReplaceFile(NormalizePath(file_name), [&](const std::string& temp) {
    TFileStream out(temp, fmCreate);
    out.WriteBuffer(kTag, 4);
    out.WriteInt32(0);
    out.WriteInt32(static_cast<int32_t>(files.size()));
    std::vector<TWadRecord> records;
    records.reserve(files.size());
    for (const auto& f : files) records.push_back(AppendFile(out, f, prefix_length, handler, level));
    WriteDirectory(out, records, handler, level);
  });
}

namespace {
// An archive opened for rewriting: its records as stored, the old directory
// blob cut off (new lumps take its place, as the format's writers always
// did). Until Commit, destruction puts the old directory back, so a writer
// that fails part-way (an unreadable input, too many lumps) leaves the archive
// as it was instead of without a directory.
class TRewrite {
 public:
  explicit TRewrite(const std::string& file_name)
      : name_(ResolvePath(file_name)), file_(std::make_unique<TFileStream>(name_, fmOpenReadWrite)) {
    ReadWadDirectory(*file_, directory_, records, true);
    file_->SetPosition(8);
    old_count_ = file_->ReadInt32();
    // A bare header (nothing stored yet) has no directory blob: the lumps go
    // after the header, never over it.
    cut_ = std::max<int32_t>(directory_, 12);
    file_->SetPosition(cut_);
    old_tail_ = file_->ReadAll();
    file_->SetSize(cut_);
    file_->Seek(0, soEnd);
  }
  ~TRewrite() {
    if (committed_) return;
    try {
      file_->SetSize(cut_);
      file_->SetPosition(cut_);
      file_->WriteBuffer(old_tail_.data(), static_cast<int64_t>(old_tail_.size()));
      file_->SetPosition(4);
      file_->WriteInt32(directory_);
      file_->WriteInt32(old_count_);
    } catch (const std::exception& e) {
      // Nothing more can be done for the file; the writer's own error goes on,
      // and the log says the archive is left damaged.
      LogMessage(name_ + ": the archive could not be put back as it was: " + e.what());
    }
  }
  TFileStream& File() { return *file_; }
  void Commit(const TZProgressEvent& handler, TCompressionLevel level) {
    WriteDirectory(*file_, records, handler, level);
    committed_ = true;
  }
  std::vector<TWadRecord> records;

 private:
  std::string name_;
  std::unique_ptr<TFileStream> file_;
  int32_t directory_ = 0;
  int32_t cut_ = 12;
  int32_t old_count_ = 0;
  std::vector<uint8_t> old_tail_;
  bool committed_ = false;
};
}  // namespace

void AddFilesToWad(const std::string& file_name, const std::vector<std::string>& files, int prefix_length,
                   const TZProgressEvent& handler, TCompressionLevel level) {
  TRewrite rw(file_name);
  for (const auto& listed : files) {
    // Matched with case, on the name as it would be stored.
    std::string stored = StoredName(listed, prefix_length);
    bool present =
        std::any_of(rw.records.begin(), rw.records.end(), [&](const TWadRecord& r) { return r.name == stored; });
    if (present) continue;
    rw.records.push_back(AppendFile(rw.File(), listed, prefix_length, handler, level));
  }
  rw.Commit(handler, level);
}

void StoreStreamInWad(const std::string& file_name, const std::string& lump_name, TStream& stream,
                      const TZProgressEvent& handler, TCompressionLevel level, int prefix_length) {
  if (!FileExists(file_name)) CreateWadFile(file_name, {}, 0, nullptr, clDefault);
  TRewrite rw(file_name);
  std::vector<TWadRecord>& records = rw.records;
  std::string stored = StoredName(lump_name, prefix_length);
  TWadRecord* target = nullptr;
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (it->name == stored) {
      target = &*it;
      break;
    }
  if (!target) {
    records.emplace_back();
    target = &records.back();
  }
  TBinaryData blob;
  blob.SetOnProgress(handler);
  stream.SetPosition(0);
  blob.LoadFromStream(stream, false);
  TWadRecord r = AppendBlob(rw.File(), blob, level);
  target->offset = r.offset;
  target->length = r.length;
  target->name = stored;
  rw.Commit(handler, level);
}

}  // namespace kestrane
