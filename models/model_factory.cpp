/*
 * Maps a model file name's extension, compared in upper case, to a reader kind, then builds that
 * reader from the stream. ModelKindForFile decides the kind and CreateModelForFile turns it into a
 * constructor call, so a new format needs a branch in both.
 */
#include "models/model_factory.h"

#include "core/strutil.h"
#include "models/model_md2.h"
#include "models/model_md3.h"
#include "models/model_mdl.h"
#include "models/model_vrt.h"
#include "models/model_x.h"

namespace kestrane {

const char* ModelKindForFile(std::string_view name) {
  // ".x" and ".X" both become ".X"; a name without an extension falls through to "model".
  std::string ext = UpperCase(ExtractFileExt(name));
  if (ext == ".MD2") return "md2";
  if (ext == ".VRT") return "vrt";
  if (ext == ".MDL") return "mdl";
  if (ext == ".MD3") return "md3";
  if (ext == ".X") return "x";
  return "model";
}

std::unique_ptr<TModel> CreateModelForFile(const std::string& name, TStream* stream) {
  std::string kind = ModelKindForFile(name);
  if (kind == "md2") return std::make_unique<TModelMD2>(name, stream);
  if (kind == "vrt") return std::make_unique<TModelVRT>(name, stream);
  if (kind == "mdl") return std::make_unique<TModelMDL>(name, stream);
  if (kind == "md3") return std::make_unique<TModelMD3>(name, stream);
  if (kind == "x") return std::make_unique<TModelX>(name, stream);
  // The plain TModel is the fallback for every unmatched kind.
  return std::make_unique<TModel>(name, stream);
}

}  // namespace kestrane
