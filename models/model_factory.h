#pragma once
// The reader chosen by a model name's extension, as the scene's model cache
// does it: ".md2" TModelMD2, ".vrt" TModelVRT, ".x" TModelX
// (compared without regard to case), anything else the plain TModel, whose
// read always fails.
#include <memory>
#include <string>
#include <string_view>

#include "core/stream.h"
#include "models/model.h"

namespace kestrane {

// Creates the model for name from stream (the stream may be null; it stays
// the caller's and is back at its position afterwards). Check ErrorCode.
std::unique_ptr<TModel> CreateModelForFile(const std::string& name, TStream* stream);

// "md2", "vrt", "x" or "model": the reader CreateModelForFile picks for name.
const char* ModelKindForFile(std::string_view name);

}  // namespace kestrane
