// JPEG pictures through libjpeg-turbo; a picture that loads is compressed
// again by the writer (quality 90) and must read back at its size.
#include "fuzz/fuzz_picture.h"
#include "images/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrane;
  fuzzing::FuzzPicture<TJPEGImage>(data, size, false);
  TBytesViewStream s(data, size);
  TJPEGImage j;
  try {
    j.LoadFromStream(s);
  } catch (const Exception&) {
    return 0;
  }
  if (j.GetEmpty() || static_cast<uint64_t>(j.GetWidth()) * j.GetHeight() > (uint64_t{1} << 22)) return 0;
  TJPEGImage fresh;
  fresh.Assign(*j.GetBitmap());
  TMemoryStream m;
  fresh.SaveToStream(m);
  m.SetPosition(0);
  TJPEGImage again;
  again.LoadFromStream(m);
  if (again.GetWidth() != j.GetWidth() || again.GetHeight() != j.GetHeight()) __builtin_trap();
  return 0;
}
