#include "models/model_vrt.h"

#include <climits>
#include <vector>

#include "core/binary_reader.h"

namespace kestrane {

TModelVRT::TModelVRT(const std::string& name, TStream* stream) : TModelVRT(name, stream, TDeferLoad{}) {
  Create(stream);
  Source = nullptr;  // the stream stays the caller's
}

TModelVRT::TModelVRT(const std::string& name, TStream* stream, TDeferLoad)
    : TModel(name, TDeferLoad{}), Source(stream) {}

bool TModelVRT::LoadFromStream(TStream& stream) {
  SetSingleMovement();
  int64_t pos = stream.GetPosition();
  int64_t size = stream.GetSize();
  // The program read any stream; one shorter than the 8-byte header has no
  // primitive type to read, so it is a failed read here.
  if (size < kVRTHeaderSize) return false;
  int32_t type = 0;
  stream.SetPosition(4);
  bool got_type = stream.Read(&type, 4) == 4;
  stream.SetPosition(pos);
  if (!got_type) return false;
  int64_t records = (size - kVRTHeaderSize) / kVRTRecordSize;
  // 3 output vertices per record at most: keep VertexCount an int32.
  if (records > INT32_MAX / 3) return false;
  PrimitiveType = type;
  RecordCount = static_cast<int32_t>(records);
  switch (PrimitiveType) {
    case kD3DPT_TRIANGLELIST: VertexCount = RecordCount; break;
    case kD3DPT_TRIANGLESTRIP:
    case kD3DPT_TRIANGLEFAN: VertexCount = RecordCount >= 2 ? 3 * (RecordCount - 2) : 0; break;
    default:
      FrameCount = 0;  // an unknown type: an empty model, without an error
      VertexCount = 0;
  }
  return true;
}

void TModelVRT::LoadFrame(int32_t frame) {
  if (frame != 0 || Source == nullptr || FrameCount < 1) return;
  int64_t pos = Source->GetPosition();
  std::vector<uint8_t> raw(static_cast<size_t>(RecordCount) * kVRTRecordSize);
  Source->SetPosition(kVRTHeaderSize);
  // Lenient: should the stream deliver less than it measured, the missing
  // records read as zeros.
  ReadUpTo(*Source, raw.data(), static_cast<int64_t>(raw.size()));
  Source->SetPosition(pos);

  BinaryReader r(raw.data(), raw.size());
  D3DVECTOR* out = Frames[0].data();
  auto put = [&](int32_t v, int32_t record) {
    r.Seek(static_cast<size_t>(record) * kVRTRecordSize);
    out[v].x = r.F32();
    out[v].y = r.F32();
    out[v].z = r.F32();
    r.Skip(12);  // the normal is not used
    TexCoords[v].tu = r.F32();
    TexCoords[v].tv = r.F32();
  };
  switch (PrimitiveType) {
    case kD3DPT_TRIANGLELIST:
      for (int32_t i = 0; i < VertexCount; ++i) put(i, i);
      break;
    case kD3DPT_TRIANGLESTRIP:
      // The strip's winding alternates.
      for (int32_t i = 0; i + 2 < RecordCount; ++i) {
        put(3 * i, i);
        put(3 * i + 1, i % 2 == 0 ? i + 1 : i + 2);
        put(3 * i + 2, i % 2 == 0 ? i + 2 : i + 1);
      }
      break;
    case kD3DPT_TRIANGLEFAN:
      for (int32_t i = 1; i + 1 < RecordCount; ++i) {
        put(3 * (i - 1), 0);
        put(3 * (i - 1) + 1, i);
        put(3 * (i - 1) + 2, i + 1);
      }
      break;
  }
}

}  // namespace kestrane
