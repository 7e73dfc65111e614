#pragma once
// Binary data blobs and the zlib layer under them.
//
// A blob is a block of bytes kept in memory that travels compressed: a signed
// 32-bit little-endian count N of uncompressed bytes followed by a zlib stream
// (RFC 1950) of those N bytes; N <= 0 means empty and has no zlib stream after
// it. Form data, every lump and directory of the program's own archive, BMZ
// pictures and the built-in game palettes use it.
//
// The blob lives in core/ (not images/) so that both images/ and archives/
// can use it without a sideways dependency.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/exception.h"
#include "core/stream.h"

namespace kestrane {

// ---- the zlib layer ---------------------------------------------------------

// The zlib layer's enumeration, in its order: zlib levels 0, 1, zlib's default
// level (6) and 9.
enum TCompressionLevel { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };
int ZlibLevel(TCompressionLevel level);

class EZlibError : public Exception {
 public:
  using Exception::Exception;
};
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};
class EDecompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// A write-only stream that deflates what is written to it into a destination
// stream (not owned) at its current position. The zlib stream is finished by
// Finish() or, failing that, by the destructor. TotalIn() counts the bytes
// taken in, TotalOut() the compressed bytes written.
class TCompressionStream : public TStream {
 public:
  TCompressionStream(TCompressionLevel level, TStream& dest);
  ~TCompressionStream() override;
  int64_t Read(void* buffer, int64_t count) override;  // raises ECompressionError
  int64_t Write(const void* buffer, int64_t count) override;
  // Only Seek(0, soCurrent) is allowed (answers TotalIn); anything else raises.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Ends the zlib stream (flushes all output). Later writes raise.
  void Finish();
  int64_t TotalIn() const { return static_cast<int64_t>(z_.total_in); }
  int64_t TotalOut() const { return static_cast<int64_t>(z_.total_out); }

 private:
  void Flush(int mode);
  TStream& dest_;
  z_stream z_{};
  bool finished_ = false;
  uint8_t buf_[65536];
};

// A read-only stream that inflates a zlib stream read from a source stream
// (not owned) starting at its current position. Input is read from the source
// in blocks of 64 KiB; Close() (or the destructor) moves the source back over
// input that was read but not consumed, so the source is left just after the
// zlib stream when it was read to its end.
class TDecompressionStream : public TStream {
 public:
  explicit TDecompressionStream(TStream& source);
  ~TDecompressionStream() override;
  // Produces up to count bytes. Fewer than count only at the end of the zlib
  // stream or of the source. Corrupt data raises EDecompressionError.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises
  // Only Seek(0, soCurrent) is allowed (answers TotalOut); anything else raises.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Reads exactly count bytes or raises EDecompressionError (the stream or
  // its source ended first).
  void ReadExact(void* buffer, int64_t count);
  // Consumes the rest of the current zlib stream's end (the check value) when
  // it is already at hand in the source, then puts the source back just after
  // what was consumed. Never raises. Idempotent.
  void Close();
  bool AtStreamEnd() const { return stream_end_; }
  // Source bytes consumed by the inflater so far.
  int64_t TotalIn() const { return static_cast<int64_t>(z_.total_in); }
  int64_t TotalOut() const { return static_cast<int64_t>(z_.total_out); }

 private:
  TStream& source_;
  z_stream z_{};
  bool closed_ = false;
  bool stream_end_ = false;
  bool source_end_ = false;
  uint8_t buf_[65536];
};

// ---- blobs ------------------------------------------------------------------

// TZProgressStage: 0 start, 1 under way, 2 finished.
enum TZProgressStage { zpsStarting = 0, zpsRunning = 1, zpsFinished = 2 };

class TBinary;
// (Sender, Stage, PercentDone); Sender is the TBinary that raises it.
using TZProgressEvent = std::function<void(TBinary* sender, TZProgressStage stage, uint8_t percent)>;
using TNotifyEvent = std::function<void(TBinary* sender)>;

// The rounding of the progress percentages: done * 100 / total to the nearest
// integer, halves to even (the toolkit's Round).
uint8_t ProgressPercent(int64_t done, int64_t total);

// A persistent block of bytes that loads and saves itself, compressed or not.
class TBinary {
 public:
  // The transfer buffer of loads and saves.
  static constexpr int64_t kBufferSize = 65535;

  TBinary();
  virtual ~TBinary();
  TBinary(const TBinary&) = delete;
  TBinary& operator=(const TBinary&) = delete;

  TNotifyEvent OnChange;
  TZProgressEvent OnProgress;
  bool Modified = false;
  TCompressionLevel CompressionLevel = clDefault;

  // Sets Modified and raises OnChange. Nothing in the blob calls it itself.
  virtual void Changed();
  // Either empty: true exactly when both are. Otherwise the same class and the
  // same bytes from WriteData (so the compression level counts). nullptr: false.
  virtual bool Equals(const TBinary* other) const;
  virtual bool IsEmpty() const;
  virtual uint8_t* Memory();
  virtual const uint8_t* Memory() const;
  virtual int64_t Size() const;
  // The form-property forms: LoadFromStream/SaveToStream with compressed = true.
  virtual void ReadData(TStream& stream);
  virtual void WriteData(TStream& stream) const;
  virtual void LoadFromFile(const std::string& name, bool compressed);
  virtual void SaveToFile(const std::string& name, bool compressed) const;
  virtual void LoadFromStream(TStream& stream, bool compressed);
  virtual void SaveToStream(TStream& stream, bool compressed) const;
  virtual void Clear();

  // nullptr: Clear (the level stays). A blob: Clear, take its level, copy its bytes.
  virtual void Assign(const TBinary* source);
  // The toolkit's DefineProperties rule for the binary property "Data": is
  // it written to a form whose ancestor holds `ancestor`? ancestor_of_other_kind
  // says the ancestor's property is not a TBinary at all.
  bool ShouldStoreData(const TBinary* ancestor, bool ancestor_of_other_kind = false) const;

  // See the loads and saves: the zlib stream's length after a compressed
  // load, N after a compressed save, the size after an uncompressed load.
  int32_t ProcessedSize() const { return processed_size_; }
  // The bytes themselves.
  TMemoryStream& Stream() { return *data_; }
  const TMemoryStream& Stream() const { return *data_; }

 protected:
  void Progress(TZProgressStage stage, uint8_t percent) const;

 private:
  std::unique_ptr<TMemoryStream> data_;
  mutable int32_t processed_size_ = 0;
};

// The non-visual component that owns one blob and forwards to it. Every
// operation does nothing (or gives nothing, empty, 0) when there is no blob.
class TCustomBinaryData {
 public:
  TCustomBinaryData();
  virtual ~TCustomBinaryData();
  TCustomBinaryData(const TCustomBinaryData&) = delete;
  TCustomBinaryData& operator=(const TCustomBinaryData&) = delete;

  virtual bool IsEmpty() const;  // true when there is no blob, or it is empty
  virtual uint8_t* Memory();
  virtual int64_t Size() const;
  virtual TMemoryStream* Stream();
  virtual int32_t ProcessedSize() const;
  virtual TCompressionLevel GetCompressionLevel() const;  // clDefault without a blob
  virtual void SetCompressionLevel(TCompressionLevel level);
  virtual void SetBinary(const TBinary* value);  // assigns into the owned blob
  virtual void Clear();
  virtual void LoadFromFile(const std::string& name, bool compressed);
  virtual void SaveToFile(const std::string& name, bool compressed);
  virtual void LoadFromStream(TStream& stream, bool compressed);
  virtual void SaveToStream(TStream& stream, bool compressed);

  TBinary* GetBinary() { return binary_.get(); }
  const TBinary* GetBinary() const { return binary_.get(); }
  // The handlers set here are the ones the owned blob raises.
  void SetOnChange(TNotifyEvent handler);
  void SetOnProgress(TZProgressEvent handler);
  const TNotifyEvent& GetOnChange() const { return on_change_; }
  const TZProgressEvent& GetOnProgress() const { return on_progress_; }

 protected:
  std::unique_ptr<TBinary> binary_;
  TNotifyEvent on_change_;
  TZProgressEvent on_progress_;
};

// The published component (Binary, OnChange, OnProgress, CompressionLevel).
class TBinaryData : public TCustomBinaryData {
 public:
  using TCustomBinaryData::TCustomBinaryData;
};

// Convenience for the engine: the whole blob format in one call.
// Compresses bytes at a level into the blob format.
std::vector<uint8_t> CompressBlob(const void* data, size_t size, TCompressionLevel level);
// Decompresses a blob held in memory; raises EDecompressionError (or EReadError
// when the count is cut short).
std::vector<uint8_t> DecompressBlob(const void* data, size_t size);

}  // namespace kestrane
