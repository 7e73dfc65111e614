#pragma once
// A window over part of another stream: a start offset and a size. One lump's
// blob is read in place through it, and an archive that sits inside a larger
// stream is opened through it.
#include <cstdint>

#include "core/exception.h"
#include "core/stream.h"

namespace kestrane {

class ESSCreateError : public Exception {
 public:
  using Exception::Exception;
};

class TSubStream : public TStream {
 public:
  // parent is not owned; a missing parent raises ESSCreateError.
  TSubStream(TStream* parent, int64_t start, int64_t size);

  // Transfers go to the parent at start + position and leave the parent's own
  // position as it was, never before the parent's start. Reads end at the
  // window; writes are not limited to it (they reach what the parent holds
  // past it).
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // The position is not limited to the window; the size is the window's.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  // start + position, plus the start of every enclosing window: the position
  // in the outermost stream.
  int64_t AbsolutePosition() const;

  TStream* Parent() const { return parent_; }
  int64_t Start() const { return start_; }

 private:
  int64_t AbsoluteStart() const;
  TStream* parent_;
  int64_t start_;
  int64_t size_;
  int64_t pos_ = 0;
};

}  // namespace kestrane
