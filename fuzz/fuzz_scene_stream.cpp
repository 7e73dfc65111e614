// Whole scene streams on hostile bytes: the tagged layout and the older one,
// every object kind, nested scenes, custom data, actions and lights. A stream
// must load or raise the program's error, never overrun, hang or allocate
// wildly; what loaded must draw and save again.
#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "core/stream.h"
#include "scene/recording_device.h"
#include "scene/scene.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TRecordingDXDraw dx;
  dx.Device().ClearCalls();
  TD3DScene scene(&dx);
  TBytesViewStream s(data, size);
  try {
    scene.LoadFromStream(s, kSceneStreamVersion);
  } catch (const Exception&) {
  }
  try {
    scene.RenderFrame(0);
    TMemoryStream out;
    scene.SaveToStream(out);
    out.SetPosition(0);
    TD3DScene again(&dx);
    again.LoadFromStream(out, kSceneStreamVersion);
  } catch (const Exception&) {
  }
  return 0;
}
