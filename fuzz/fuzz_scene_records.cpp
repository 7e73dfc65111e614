// The object record readers of scene streams on hostile bytes: each must read
// what is there or raise the stream's error, never overrun or allocate wildly.
#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "core/stream.h"
#include "scene/actor.h"
#include "scene/quadrangle.h"
#include "scene/recording_device.h"
#include "scene/scene_object.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the reader and the version, so an empty input has nothing to try.
  if (size < 1) return 0;
  static TRecordingDXDraw dx;
  // The low two bits pick one of four readers and bits 2 to 4 index kVersions; for example, first
  // byte 0x1D gives reader 1 and kVersions[7], which is 117.
  const int which = data[0] & 3;
  static const int32_t kVersions[] = {0, 99, 100, 101, 102, 115, 116, 117};
  const int32_t version = kVersions[(data[0] >> 2) & 7];
  // The device is static and shared by every run, so its recorded calls are cleared first and do
  // not pile up.
  dx.Device().ClearCalls();
  TBytesViewStream s(data + 1, size - 1);
  try {
    switch (which) {
      case 0: {
        TD3DQuadrAngle q(s, &dx, nullptr, version);
        q.Draw();
        q.UpdateDistance(ZeroVector);
        q.GetRadius();
        break;
      }
      case 1: {
        TTexturePairs none{};
        TD3DActor a(s, nullptr, none, version);
        a.Time = 1;
        a.CurrentFramePosition();
        a.CurrentFrame();
        a.CurrentTexturePair();
        a.Draw();
        break;
      }
      case 2: {
        TD3DSceneLight l(s, version);
        D3DLVERTEX v{};
        l.LightVertex(v, 0xFFFFFF);
        break;
      }
      // A selector of 3 lands here, on the action reader.
      default: {
        TD3DAction a(s, nullptr, version);
        a.Execute();
        break;
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
