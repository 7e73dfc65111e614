#pragma once
// TModelVRT: a single-frame model stored as a raw array of 32-byte vertex
// records with a Direct3D primitive type: 4 triangle list,
// 5 triangle strip, 6 triangle fan.
#include <cstdint>
#include <string>

#include "models/model.h"

namespace kestrane {

inline constexpr int32_t kVRTHeaderSize = 8;
inline constexpr int32_t kVRTRecordSize = 32;
inline constexpr int32_t kD3DPT_TRIANGLELIST = 4;
inline constexpr int32_t kD3DPT_TRIANGLESTRIP = 5;
inline constexpr int32_t kD3DPT_TRIANGLEFAN = 6;

class TModelVRT : public TModel {
 public:
  TModelVRT(const std::string& name, TStream* stream);

  void LoadFrame(int32_t frame) override;
  bool LoadFromStream(TStream& stream) override;

  // Not owned. The reader reads it again in LoadFrame during creation; it is
  // cleared when creation ends so that no dangling reference stays behind.
  TStream* Source = nullptr;
  int32_t RecordCount = 0;
  int32_t PrimitiveType = 0;

 protected:
  TModelVRT(const std::string& name, TStream* stream, TDeferLoad);
};

}  // namespace kestrane
