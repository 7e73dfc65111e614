#include "tools/picture_io.h"

#include "core/graphic_messages.h"
#include "core/strutil.h"
#include "images/picture_formats.h"

namespace kestrane::tool {

std::unique_ptr<TGraphic> LoadPicture(const std::string& file) {
  RegisterPictureFormats();
  std::string ext = ExtractFileExt(file);
  std::unique_ptr<TGraphic> g = TPicture::CreateGraphic(ext);
  if (!g) throw EInvalidGraphic(Format(msg::kUnknownExtension, ext.empty() ? "" : ext.c_str() + 1));
  g->LoadFromFile(file);
  return g;
}

std::unique_ptr<TGraphic> CreateWriter(const std::string& file) {
  RegisterPictureFormats();
  std::string ext = ExtractFileExt(file);
  if (!IsPictureExtensionIn(WritablePictureExtensions(), ext)) return nullptr;
  return TPicture::CreateGraphic(ext);
}

}  // namespace kestrane::tool
