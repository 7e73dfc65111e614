/*
 * Streams share one contract: Read and Write move what they can and answer the count, and Seek
 * answers the new position. The base class builds on that contract: exact reads and writes, size,
 * copying and vector helpers. Memory streams keep data_ and size_ from the base pointing at their
 * own vector through Sync after every change. The file stream wraps a POSIX descriptor, retries
 * calls interrupted by signals and turns failures into the same zero counts as the end of data.
 */
#include "core/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/core_messages.h"
#include "core/exception.h"
#include "core/strutil.h"

namespace kestrane {

// Seeks to the end to learn the size, then puts the position back where it was, so the caller sees
// no move.
int64_t TStream::GetSize() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Streams that cannot change their size ignore the request.
void TStream::SetSize(int64_t) {}

int64_t ReadUpTo(TStream& stream, void* buffer, int64_t count) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  while (got < count) {
    int64_t n = stream.Read(p + got, count - got);
    // Zero means the end, and an error also shows as zero, so either one stops the loop.
    if (n <= 0) break;
    got += n;
  }
  return got;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A negative count raises too, instead of reading nothing.
  if (count < 0 || ReadUpTo(*this, buffer, count) != count) throw EReadError(msg::kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw EWriteError(msg::kWriteError);
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError(msg::kWriteError);
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 rewinds the source and copies all of it, so the source's old position is lost.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  int64_t total = count;
  uint8_t buf[65536];
  // Copies through a 64 KiB buffer: 150000 bytes go as 65536, 65536 and 18928. A short source
  // raises EReadError from ReadBuffer, possibly after earlier chunks have been written.
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    count -= n;
  }
  return total;
}

std::vector<uint8_t> TStream::ReadBytes(int64_t count) {
  int64_t avail = std::max<int64_t>(0, GetSize() - GetPosition());
  // Clamped to what is left, so a huge or negative count allocates no more than the rest of the
  // stream, and a position past the end gives an empty vector.
  count = std::clamp<int64_t>(count, 0, avail);
  std::vector<uint8_t> out(static_cast<size_t>(count));
  out.resize(static_cast<size_t>(ReadUpTo(*this, out.data(), count)));
  return out;
}

std::vector<uint8_t> TStream::ReadAll() { return ReadBytes(GetSize() - GetPosition()); }

// ---- memory streams

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // The position may lie past the end after Seek, which reads as the end.
  if (count <= 0 || pos_ >= size_) return 0;
  int64_t n = std::min(count, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
  int64_t p = base + offset;
  // Only a negative result is clamped. A position past size_ is kept, and a later Write there
  // fills the gap with zeros.
  pos_ = p < 0 ? 0 : p;
  return pos_;
}

void TCustomMemoryStream::SaveToStream(TStream& dest) const {
  if (size_ > 0) dest.WriteBuffer(data_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& path) const {
  TFileStream f(path, fmCreate);
  SaveToStream(f);
}

TMemoryStream::TMemoryStream(std::vector<uint8_t> bytes) : buf_(std::move(bytes)) { Sync(); }

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = pos_ + count;
  if (end > static_cast<int64_t>(buf_.size())) {
    // Grows at least to double the capacity, so many small writes do not reallocate each time.
    if (end > static_cast<int64_t>(buf_.capacity()))
      buf_.reserve(std::max<size_t>(static_cast<size_t>(end), buf_.capacity() * 2));
    buf_.resize(static_cast<size_t>(end));
  }
  std::memcpy(buf_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ = end;
  // The vector may have moved, so the base's pointer and size must follow it.
  Sync();
  return count;
}

void TMemoryStream::SetSize(int64_t size) {
  buf_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  Sync();
  // Keeps the position inside the new size when the stream shrinks.
  if (pos_ > size_) pos_ = size_;
}

void TMemoryStream::Clear() {
  buf_.clear();
  // Gives the memory back instead of only emptying the vector.
  buf_.shrink_to_fit();
  pos_ = 0;
  Sync();
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // Loads the whole source from its beginning, whatever its position was.
  source.SetPosition(0);
  buf_ = source.ReadAll();
  pos_ = 0;
  Sync();
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  buf_ = ReadFileBytes(path);
  pos_ = 0;
  Sync();
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  std::vector<uint8_t> out = std::move(buf_);
  // Puts the moved-from vector into a known empty state before Sync reads it.
  buf_.clear();
  pos_ = 0;
  Sync();
  return out;
}

// ---- file stream

TFileStream::TFileStream(const std::string& path, int mode) : path_(path) {
  // fmCreate fills all of the high byte, so only an exact match there creates the file. Creating
  // truncates it, and 0666 is reduced by the umask.
  if ((mode & 0xFF00) == fmCreate) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(Format(msg::kFCreateError, path.c_str(), std::strerror(errno)));
    return;
  }
  // Only the two low bits choose the access. Sharing bits such as fmShareDenyWrite have no effect
  // here.
  int access = mode & 3;
  int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd_ >= 0) {
    struct stat st;
    // Linux lets a folder be opened read-only, so the folder is closed and reported as EISDIR, the
    // error the message below then shows.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EISDIR;
    }
  }
  if (fd_ < 0) throw EFOpenError(Format(msg::kFOpenError, path.c_str(), std::strerror(errno)));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
    // A call interrupted by a signal is retried. Any other error counts as nothing read.
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : n;
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::write(fd_, buffer, static_cast<size_t>(count));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : n;
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, offset, whence);
  // When the seek fails, answers the unchanged current position.
  if (r < 0) r = ::lseek(fd_, 0, SEEK_CUR);
  return r;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EWriteError(msg::kWriteError);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  return f.ReadAll();
}

void WriteFileBytes(const std::string& path, const void* data, size_t size) {
  TFileStream f(path, fmCreate);
  f.WriteBuffer(data, static_cast<int64_t>(size));
}

int32_t TStream::ReadInt32() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return BinaryReader(b, 4).I32();
}

void TStream::WriteInt32(int32_t v) {
  uint8_t b[4];
  BinaryWriter::PutU32(b, static_cast<uint32_t>(v));
  WriteBuffer(b, 4);
}

}  // namespace kestrane
