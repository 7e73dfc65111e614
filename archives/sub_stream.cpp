#include "archives/sub_stream.h"

#include <algorithm>

#include "archives/archive_messages.h"

namespace kestrane {

TSubStream::TSubStream(TStream* parent, int64_t start, int64_t size) : parent_(parent), start_(start), size_(size) {
  if (!parent) throw ESSCreateError(msg::kSubStreamNilParent);
}

int64_t TSubStream::Read(void* buffer, int64_t count) {
  int64_t at = start_ + pos_;
  // A read ends at the window: a record must not hand out the bytes after it.
  count = std::min(count, size_ - pos_);
  if (count <= 0 || at < 0) return 0;
  int64_t saved = parent_->GetPosition();
  int64_t n = 0;
  if (parent_->Seek(at, soBeginning) == at) n = parent_->Read(buffer, count);
  parent_->SetPosition(saved);
  // The position moves by what was really read, so a reader that steps back
  // over unused input lands where it should.
  if (n > 0) pos_ += n;
  return n;
}

int64_t TSubStream::Write(const void* buffer, int64_t count) {
  int64_t at = start_ + pos_;
  if (count <= 0 || at < 0) return 0;
  int64_t saved = parent_->GetPosition();
  int64_t n = 0;
  if (parent_->Seek(at, soBeginning) == at) n = parent_->Write(buffer, count);
  parent_->SetPosition(saved);
  if (n > 0) pos_ += n;
  return n;
}

int64_t TSubStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: pos_ = offset; break;
    case soCurrent: pos_ += offset; break;
    case soEnd: pos_ = size_ + offset; break;
  }
  return pos_;
}

int64_t TSubStream::AbsoluteStart() const {
  int64_t s = start_;
  if (auto* p = dynamic_cast<const TSubStream*>(parent_)) s += p->AbsoluteStart();
  return s;
}

int64_t TSubStream::AbsolutePosition() const { return AbsoluteStart() + pos_; }

}  // namespace kestrane
