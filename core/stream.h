#pragma once
// The stream family the engine reads and writes through: a base with
// position/size/seek and whole-buffer reads that raise on short data, a
// growable memory stream, a read-only view over bytes it does not own, and a
// file stream.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrane {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t size);

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  int64_t Remaining() { return GetSize() - GetPosition(); }

  // Reads or writes exactly count bytes or raises EReadError/EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source at its position; count 0 copies the whole
  // source from its beginning. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Little-endian 32-bit integers, decoded and encoded by the one reader and
  // writer (core/binary_reader.h, core/binary_writer.h); raise like ReadBuffer.
  int32_t ReadInt32();
  void WriteInt32(int32_t v);

  template <class T>
  T ReadValue() {
    T v;
    ReadBuffer(&v, sizeof(T));
    return v;
  }
  template <class T>
  void WriteValue(const T& v) {
    WriteBuffer(&v, sizeof(T));
  }
  // Reads up to count bytes (fewer at the end) into a vector.
  std::vector<uint8_t> ReadBytes(int64_t count);
  // The rest of the stream from its position.
  std::vector<uint8_t> ReadAll();
};

// Memory streams: the data lives in one contiguous block.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  const uint8_t* Memory() const { return data_; }
  void SaveToStream(TStream& dest) const;
  void SaveToFile(const std::string& path) const;

 protected:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes);
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;
  uint8_t* Memory() { return buf_.data(); }
  const uint8_t* Memory() const { return buf_.data(); }
  void Clear();
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& path);
  const std::vector<uint8_t>& Bytes() const { return buf_; }
  std::vector<uint8_t> TakeBytes();

 private:
  void Sync() {
    data_ = buf_.data();
    size_ = static_cast<int64_t>(buf_.size());
  }
  std::vector<uint8_t> buf_;
};

// Read-only stream over bytes owned by somebody else (writes fail).
class TBytesViewStream : public TCustomMemoryStream {
 public:
  TBytesViewStream(const void* data, size_t size) {
    data_ = static_cast<const uint8_t*>(data);
    size_ = static_cast<int64_t>(size);
  }
  int64_t Write(const void*, int64_t) override { return 0; }
};

enum TFileMode {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyWrite = 0x0020,
  fmCreate = 0xFF00,
};

// A file opened by its real path. Sharing modes have no meaning on Linux: a
// read-only opening never blocks other readers or writers.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, int mode);
  ~TFileStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Reads until count bytes have come or the stream gives no more (a Read may
// deliver fewer than asked before the end); answers how many came. The one
// loop for "fill this buffer if you can": ReadBuffer raises where this stops.
int64_t ReadUpTo(TStream& stream, void* buffer, int64_t count);

// Whole-file helpers.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const void* data, size_t size);

}  // namespace kestrane
