/*
 * Wraps zlib as two one-way streams and builds byte blobs on them. TCompressionStream deflates
 * what is written into a destination stream, and TDecompressionStream inflates from a source
 * stream on demand. TBinary keeps its bytes in an owned memory stream and loads or saves them
 * either raw or in the compressed form: a 32-bit uncompressed length, then one zlib stream. Saving
 * that form patches the length after compressing, so the target stream must be able to seek back.
 * TCustomBinaryData forwards to an owned TBinary, and CompressBlob/DecompressBlob run the
 * compressed form through memory.
 */
#include "core/blob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "core/core_messages.h"
#include "core/hooks.h"
#include "core/strutil.h"

namespace kestrane {

namespace {

// The zlib layer's texts, kept together.
constexpr const char* kZCompressionError = "Compression error: %s";
constexpr const char* kZDecompressionError = "Decompression error: %s";
constexpr const char* kZTruncated = "unexpected end of compressed data";
constexpr const char* kZInvalidOperation = "Invalid stream operation";

// zError can give a null pointer, so the text falls back to "error".
std::string ZText(int code) {
  const char* s = zError(code);
  return s ? s : "error";
}

[[noreturn]] void RaiseCompression(int code) {
  throw ECompressionError(Format(kZCompressionError, ZText(code).c_str()));
}
[[noreturn]] void RaiseDecompression(const std::string& what) {
  throw EDecompressionError(Format(kZDecompressionError, what.c_str()));
}

// zlib's counters are unsigned long; blocks handed to it stay below 4 GiB.
constexpr int64_t kMaxZBlock = 1ll << 30;

}  // namespace

// Any value not listed, clDefault included, maps to zlib's default level.
int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case clNone: return 0;
    case clFastest: return 1;
    case clMax: return 9;
    case clDefault:
    default: return Z_DEFAULT_COMPRESSION;
  }
}

// ---- TCompressionStream

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& dest) : dest_(dest) {
  // The whole output buffer is handed to deflate up front; Flush empties it into dest_ whenever it
  // fills.
  int rc = deflateInit(&z_, ZlibLevel(level));
  if (rc != Z_OK) RaiseCompression(rc);
  z_.next_out = buf_;
  z_.avail_out = sizeof buf_;
}

// The destructor finishes an unfinished stream so the zlib trailer still reaches dest_, and
// deflateEnd runs whether or not that succeeded.
TCompressionStream::~TCompressionStream() {
  if (!finished_) {
    try {
      Finish();
    } catch (const std::exception& e) {
      // A destructor must not throw; callers that care call Finish() themselves.
      LogMessage(std::string("compressed data left unfinished: ") + e.what());
    }
  }
  deflateEnd(&z_);
}

// The stream is write-only: reading always raises.
int64_t TCompressionStream::Read(void*, int64_t) { throw ECompressionError(kZInvalidOperation); }

// Only the position query Seek(0, soCurrent) works, and it answers with the count of uncompressed
// bytes taken in.
int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return TotalIn();
  throw ECompressionError(kZInvalidOperation);
}

// Calls deflate until the mode's work is done; Z_BUF_ERROR only means no progress was possible and
// is not raised.
void TCompressionStream::Flush(int mode) {
  for (;;) {
    int rc = deflate(&z_, mode);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) RaiseCompression(rc);
    size_t have = sizeof buf_ - z_.avail_out;
    // A full buffer is always written out; on finishing, a partly filled one is written too, so no
    // tail stays in buf_.
    if (z_.avail_out == 0 || (mode == Z_FINISH && have > 0)) {
      dest_.WriteBuffer(buf_, static_cast<int64_t>(have));
      z_.next_out = buf_;
      z_.avail_out = sizeof buf_;
    }
    // A normal flush stops once all input is consumed and the output buffer still had room;
    // finishing stops only at Z_STREAM_END.
    if (mode == Z_FINISH) {
      if (rc == Z_STREAM_END) return;
    } else if (z_.avail_in == 0 && z_.avail_out != 0) {
      return;
    }
  }
}

// The input goes to zlib in pieces of at most kMaxZBlock because avail_in is a uInt; a 3 GiB write
// makes three 1 GiB passes.
int64_t TCompressionStream::Write(const void* buffer, int64_t count) {
  if (finished_) throw ECompressionError(kZInvalidOperation);
  if (count <= 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, kMaxZBlock);
    z_.next_in = const_cast<Bytef*>(p);
    z_.avail_in = static_cast<uInt>(n);
    Flush(Z_NO_FLUSH);
    p += n;
    left -= n;
  }
  return count;
}

// finished_ is set before the final flush, so a flush that raises is not tried again by the
// destructor.
void TCompressionStream::Finish() {
  if (finished_) return;
  z_.next_in = nullptr;
  z_.avail_in = 0;
  finished_ = true;
  Flush(Z_FINISH);
}

// ---- TDecompressionStream

TDecompressionStream::TDecompressionStream(TStream& source) : source_(source) {
  // Input is not read here: avail_in starts at 0, so the first Read fills buf_ from the source.
  int rc = inflateInit(&z_);
  if (rc != Z_OK) RaiseDecompression(ZText(rc));
  z_.next_in = buf_;
  z_.avail_in = 0;
}

// Close runs before inflateEnd so unused input is given back to the source while the zlib state is
// still valid.
TDecompressionStream::~TDecompressionStream() {
  Close();
  inflateEnd(&z_);
}

int64_t TDecompressionStream::Write(const void*, int64_t) { throw EDecompressionError(kZInvalidOperation); }

// The position query answers with the count of decompressed bytes handed out.
int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return TotalOut();
  throw EDecompressionError(kZInvalidOperation);
}

// Returns fewer bytes than asked when the zlib stream ends or the source runs dry; 0 once ended or
// closed. buf_ is refilled from the source only when inflate has used all of it.
int64_t TDecompressionStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || stream_end_ || closed_) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && !stream_end_) {
    if (z_.avail_in == 0) {
      if (source_end_) break;
      int64_t got = source_.Read(buf_, sizeof buf_);
      if (got <= 0) {
        source_end_ = true;
        break;
      }
      z_.next_in = buf_;
      z_.avail_in = static_cast<uInt>(got);
    }
    int64_t want = std::min(count - done, kMaxZBlock);
    z_.next_out = out + done;
    z_.avail_out = static_cast<uInt>(want);
    int rc = inflate(&z_, Z_NO_FLUSH);
    // done grows by the bytes inflate wrote, the part of want it did not leave in avail_out.
    done += want - static_cast<int64_t>(z_.avail_out);
    if (rc == Z_STREAM_END) {
      stream_end_ = true;
    } else if (rc == Z_NEED_DICT) {
      // A stream asking for a preset dictionary cannot be read here and is reported as a data
      // error.
      RaiseDecompression(ZText(Z_DATA_ERROR));
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      RaiseDecompression(z_.msg ? z_.msg : ZText(rc));
    }
  }
  return done;
}

// ReadExact turns any short read into the "unexpected end of compressed data" error.
void TDecompressionStream::ReadExact(void* buffer, int64_t count) {
  if (Read(buffer, count) != count) RaiseDecompression(kZTruncated);
}

void TDecompressionStream::Close() {
  if (closed_) return;
  closed_ = true;
  // When the last wanted byte came out, the end of the zlib stream (end-of-block
  // code and check value) may still sit unconsumed in the input. Consume it when
  // it is at hand, so the source ends up just after the zlib stream and
  // ProcessedSize is the stream's length; data past it is left alone.
  if (!stream_end_ && z_.avail_in > 0) {
    uint8_t scratch[1];
    // The guard caps the trailer walk at 64 one-byte inflate calls.
    for (int guard = 0; guard < 64 && z_.avail_in > 0; ++guard) {
      // Room for one byte: enough for inflate to walk the end-of-block code and
      // the check value; a byte coming out means the stream holds more than wanted.
      z_.next_out = scratch;
      z_.avail_out = 1;
      uInt before_in = z_.avail_in;
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        stream_end_ = true;
        break;
      }
      // More data than the caller wanted, or corrupt: stop without consuming more.
      if (rc != Z_OK || z_.avail_out == 0 || z_.avail_in == before_in) break;
    }
  }
  try {
    // Steps the source back over the bytes read into buf_ but never consumed, so the source sits
    // just past what zlib used.
    if (z_.avail_in > 0) source_.Seek(-static_cast<int64_t>(z_.avail_in), soCurrent);
  } catch (const std::exception& e) {
    // What follows the compressed data is then read from the wrong place; the
    // reader that needs it says so.
    LogMessage(std::string("could not step back over unused compressed bytes: ") + e.what());
  }
  z_.avail_in = 0;
}

// ---- blobs

uint8_t ProgressPercent(int64_t done, int64_t total) {
  // Example: 1 of 8 gives 12.5 and rounds to 12, 3 of 8 gives 37.5 and rounds to 38; a total of 0
  // gives 0, and done past total clamps to 100.
  if (total <= 0) return 0;
  double v = std::nearbyint(static_cast<double>(done) * 100.0 / static_cast<double>(total));  // halves to even
  return static_cast<uint8_t>(std::clamp(v, 0.0, 100.0));
}

TBinary::TBinary() : data_(std::make_unique<TMemoryStream>()) {}
TBinary::~TBinary() = default;

// Changed marks the binary modified and then notifies OnChange, if set.
void TBinary::Changed() {
  Modified = true;
  if (OnChange) OnChange(this);
}

bool TBinary::IsEmpty() const { return data_->GetSize() == 0; }
uint8_t* TBinary::Memory() { return data_->Memory(); }
const uint8_t* TBinary::Memory() const { return data_->Memory(); }
int64_t TBinary::Size() const { return data_->GetSize(); }
void TBinary::Clear() { data_->Clear(); }

void TBinary::Progress(TZProgressStage stage, uint8_t percent) const {
  if (OnProgress) OnProgress(const_cast<TBinary*>(this), stage, percent);
}

// Two empty binaries are equal, and an empty one never equals a filled one. Otherwise both sides
// are compared by their compressed form, so their compression levels count as well as their bytes.
bool TBinary::Equals(const TBinary* other) const {
  if (!other) return false;
  if (IsEmpty() || other->IsEmpty()) return IsEmpty() && other->IsEmpty();
  if (typeid(*this) != typeid(*other)) return false;
  TMemoryStream a, b;
  WriteData(a);
  other->WriteData(b);
  return a.Bytes() == b.Bytes();
}

// A null source empties this binary and assigning to itself does nothing. Otherwise the level and
// bytes are copied and the position is reset to 0.
void TBinary::Assign(const TBinary* source) {
  if (!source) {
    Clear();
    return;
  }
  if (source == this) return;
  Clear();
  CompressionLevel = source->CompressionLevel;
  if (source->Size() > 0) data_->WriteBuffer(source->Memory(), source->Size());
  data_->SetPosition(0);
}

// An ancestor of another kind always forces storing; with an ancestor, data is stored only when it
// differs; without one, only when not empty.
bool TBinary::ShouldStoreData(const TBinary* ancestor, bool ancestor_of_other_kind) const {
  if (ancestor_of_other_kind) return true;
  if (ancestor) return !Equals(ancestor);
  return !IsEmpty();
}

// Reading and writing data always use the compressed form.
void TBinary::ReadData(TStream& stream) { LoadFromStream(stream, true); }
void TBinary::WriteData(TStream& stream) const { SaveToStream(stream, true); }

void TBinary::LoadFromFile(const std::string& name, bool compressed) {
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f, compressed);
}

void TBinary::SaveToFile(const std::string& name, bool compressed) const {
  TFileStream f(name, fmCreate);
  SaveToStream(f, compressed);
}

// The binary is cleared first, so a load that fails part way leaves it empty or partly filled, not
// with its old bytes.
void TBinary::LoadFromStream(TStream& stream, bool compressed) {
  Clear();
  if (!compressed) {
    Progress(zpsStarting, 0);
    int64_t total = stream.GetSize();
    // Callers pass streams at 0; a stream given at another position holds
    // fewer bytes than its size, which ends in a read error as the toolkit's did.
    data_->SetSize(std::max<int64_t>(0, total));
    int64_t done = 0;
    while (done < total) {
      int64_t n = std::min(kBufferSize, total - done);
      // ReadBuffer raises when the stream holds fewer bytes than requested, ending the load.
      stream.ReadBuffer(data_->Memory() + done, n);
      done += n;
      Progress(zpsRunning, ProgressPercent(done, total));
    }
    data_->SetPosition(0);
    processed_size_ = static_cast<int32_t>(data_->GetSize());
    Progress(zpsFinished, 0);
    return;
  }

  // N is the uncompressed byte count written by SaveToStream; when it is zero or negative nothing
  // more is read and the binary stays empty.
  int32_t n = stream.ReadInt32();
  int64_t start = stream.GetPosition();
  processed_size_ = static_cast<int32_t>(start);
  if (n <= 0) return;
  Progress(zpsStarting, 0);
  TDecompressionStream z(stream);
  // The memory stream is sized to N before filling. A count far beyond what the
  // compressed bytes present could ever give (zlib expands at most ~1032:1) is
  // not allocated up front: it grows as data really arrives, and the load then
  // fails with the decompression error when the stream runs out.
  int64_t remaining = std::max<int64_t>(0, stream.GetSize() - start);
  // Example: 100 compressed bytes left give a cap of 100 * 1032 + 65536 = 168736, so a claimed N
  // of a billion starts with only that much memory.
  int64_t plausible = remaining * 1032 + 65536;
  int64_t capacity = std::min<int64_t>(n, plausible);
  data_->SetSize(capacity);
  int64_t done = 0;
  while (done < n) {
    int64_t chunk = std::min<int64_t>(kBufferSize, n - done);
    if (done + chunk > capacity) {
      // Capacity at least doubles, and never goes past N.
      capacity = std::min<int64_t>(n, std::max(done + chunk, capacity * 2));
      data_->SetSize(capacity);
    }
    z.ReadExact(data_->Memory() + done, chunk);
    done += chunk;
    Progress(zpsRunning, ProgressPercent(done, n));
  }
  // Close leaves the source just after the zlib stream, so processed_size_ becomes the compressed
  // length, the 4-byte count not included.
  z.Close();
  data_->SetPosition(0);
  processed_size_ = static_cast<int32_t>(stream.GetPosition() - start);
  Progress(zpsFinished, 0);
}

// The raw form writes the bytes at the current position, growing the stream first when they reach
// past its end.
void TBinary::SaveToStream(TStream& stream, bool compressed) const {
  if (!compressed) {
    Progress(zpsStarting, 0);
    int64_t pos = stream.GetPosition();
    int64_t size = data_->GetSize();
    if (stream.GetSize() < pos + size) stream.SetSize(pos + size);
    stream.SetPosition(pos);
    if (size > 0) stream.WriteBuffer(data_->Memory(), size);
    Progress(zpsFinished, 100);
    return;
  }
  // A placeholder count of 0 is written first and patched after compressing, once the uncompressed
  // total is known.
  int64_t p = stream.GetPosition();
  stream.WriteInt32(0);
  Progress(zpsStarting, 0);
  int64_t n;
  {
    // The scope closes the compression stream before seeking back to patch the count.
    TCompressionStream z(CompressionLevel, stream);
    if (data_->GetSize() > 0) z.WriteBuffer(data_->Memory(), data_->GetSize());
    z.Finish();
    // TotalIn is the uncompressed length, the same N that LoadFromStream expects.
    n = z.TotalIn();
  }
  int64_t end = stream.GetPosition();
  stream.SetPosition(p);
  stream.WriteInt32(static_cast<int32_t>(n));
  stream.SetPosition(end);
  Progress(zpsFinished, 100);
  processed_size_ = static_cast<int32_t>(n);
}

// ---- components

TCustomBinaryData::TCustomBinaryData() : binary_(std::make_unique<TBinary>()) {}
TCustomBinaryData::~TCustomBinaryData() = default;

// Each forwarder checks binary_; without one the data reads as empty, sizes read as 0 and the
// actions do nothing.
bool TCustomBinaryData::IsEmpty() const { return !binary_ || binary_->IsEmpty(); }
uint8_t* TCustomBinaryData::Memory() { return binary_ ? binary_->Memory() : nullptr; }
int64_t TCustomBinaryData::Size() const { return binary_ ? binary_->Size() : 0; }
TMemoryStream* TCustomBinaryData::Stream() { return binary_ ? &binary_->Stream() : nullptr; }
int32_t TCustomBinaryData::ProcessedSize() const { return binary_ ? binary_->ProcessedSize() : 0; }
TCompressionLevel TCustomBinaryData::GetCompressionLevel() const {
  return binary_ ? binary_->CompressionLevel : clDefault;
}
void TCustomBinaryData::SetCompressionLevel(TCompressionLevel level) {
  if (binary_) binary_->CompressionLevel = level;
}
void TCustomBinaryData::SetBinary(const TBinary* value) {
  if (binary_) binary_->Assign(value);
}
void TCustomBinaryData::Clear() {
  if (binary_) binary_->Clear();
}
void TCustomBinaryData::LoadFromFile(const std::string& name, bool compressed) {
  if (binary_) binary_->LoadFromFile(name, compressed);
}
void TCustomBinaryData::SaveToFile(const std::string& name, bool compressed) {
  if (binary_) binary_->SaveToFile(name, compressed);
}
void TCustomBinaryData::LoadFromStream(TStream& stream, bool compressed) {
  if (binary_) binary_->LoadFromStream(stream, compressed);
}
void TCustomBinaryData::SaveToStream(TStream& stream, bool compressed) {
  if (binary_) binary_->SaveToStream(stream, compressed);
}
// The handler is kept here and also set on the binary, which is the one that raises the events.
void TCustomBinaryData::SetOnChange(TNotifyEvent handler) {
  on_change_ = std::move(handler);
  if (binary_) binary_->OnChange = on_change_;
}
void TCustomBinaryData::SetOnProgress(TZProgressEvent handler) {
  on_progress_ = std::move(handler);
  if (binary_) binary_->OnProgress = on_progress_;
}

// ---- helpers

std::vector<uint8_t> CompressBlob(const void* data, size_t size, TCompressionLevel level) {
  TBinary b;
  b.CompressionLevel = level;
  if (size > 0) b.Stream().WriteBuffer(data, static_cast<int64_t>(size));
  TMemoryStream out;
  b.SaveToStream(out, true);
  return out.TakeBytes();
}

// Raises the decompression error when the data is truncated or corrupt.
std::vector<uint8_t> DecompressBlob(const void* data, size_t size) {
  TBytesViewStream in(data, size);
  TBinary b;
  b.LoadFromStream(in, true);
  return b.Stream().TakeBytes();
}

}  // namespace kestrane
