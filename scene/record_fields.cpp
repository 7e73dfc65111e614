/*
 * Implements the stream source that ReadFields reads through, and the record comparisons. A source
 * reads from the stream's own memory or from a copy, and Done then sets the stream to the start
 * plus the bytes consumed.
 */
#include "scene/record_fields.h"

#include "core/core_messages.h"

namespace kestrane {

void ThrowStreamReadError() { throw EReadError(msg::kReadError); }

TStreamFieldSource::TStreamFieldSource(TStream& stream) : stream_(stream), start_(stream.GetPosition()) {
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    const int64_t size = mem->GetSize();
    // Clamping the start into [0, size] keeps the view inside the buffer.
    const int64_t at = std::min(std::max<int64_t>(start_, 0), size);
    reader_ = BinaryReader(mem->Memory() + at, static_cast<size_t>(size - at));
  } else {
    copy_ = stream.ReadAll();
    // The position is restored so that Done, not the copy, decides where the stream ends up.
    stream.SetPosition(start_);
    reader_ = BinaryReader(copy_.data(), copy_.size());
  }
}

void TStreamFieldSource::Done() { stream_.SetPosition(start_ + static_cast<int64_t>(reader_.Position())); }

bool SameRecord(const TLightInfo& a, const TLightInfo& b) {
  return SameFields([&](auto& f) { LightFields(f, kSceneStreamVersion, a, b); });
}

bool SameRecord(const TActionInfo& a, const TActionInfo& b) {
  return SameFields([&](auto& f) { ActionFields(f, a, b); });
}

bool SameRecord(const TCustomDataInfo& a, const TCustomDataInfo& b) {
  // CustomDataFields leaves the name out, so it is compared here.
  return a.Name == b.Name && SameFields([&](auto& f) { CustomDataFields(f, a, b); });
}

}  // namespace kestrane
