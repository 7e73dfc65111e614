/*
 * Turns the names a command is given into pictures and lists the formats the picture registry can
 * write. LoadPicture picks a graphic class by the file's extension and loads with it.
 * LoadPictureOrEntry sends "->ARCHIVE::NAME" references to the archive reader and plain names to
 * LoadPicture. For game WADs it first checks that the name exists, so a missing name raises an
 * error instead of loading. WritableFormatList only reads the registry, after registering the
 * formats it lists.
 */
#include "tools/picture_io.h"

#include <algorithm>

#include "archives/archive_messages.h"
#include "archives/entry_reference.h"
#include "archives/game_textures.h"
#include "archives/game_wad.h"
#include "core/graphic_messages.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "images/picture_formats.h"
#include "scene/game_textures.h"

namespace kestrane::tool {

std::unique_ptr<TGraphic> LoadPicture(const std::string& file) {
  std::string ext = ExtractFileExt(file);
  std::unique_ptr<TGraphic> g = TPicture::CreateGraphic(ext);
  // ExtractFileExt keeps the leading dot, so c_str() + 1 drops it for the message; an empty
  // extension gives "" rather than a pointer past the end.
  if (!g) throw EInvalidGraphic(Format(msg::kUnknownExtension, ext.empty() ? "" : ext.c_str() + 1));
  g->LoadFromFile(file);
  return g;
}

namespace {

// Whether a game WAD has a picture of that name: any lump (flats, patches and
// sprites are lumps) or a texture its TEXTURE1/TEXTURE2 lists compose.
bool GameWadHasPicture(const std::string& path, const std::string& name) {
  // A lump found by name settles the question without composing any texture.
  if (TGameWad(path).FindNormal(name) >= 0) return true;
  bool made = false;
  // The first callback answers false for every name; the second sets made whenever a bitmap is
  // delivered, so made tells whether the TEXTURE lists composed the name.
  TGameTextureSink sink{[](const std::string&) { return false; },
                        [&made](const std::string&, TBitmap&, bool) { made = true; }};
  LoadWadTextureSet(path, {name}, "", sink, BuiltInPaletteProvider());
  return made;
}

}  // namespace

TBitmap LoadPictureOrEntry(const std::string& name, std::string* class_name) {
  TBitmap bmp;
  std::string container, entry;
  if (SplitEntryReference(name, container, entry)) {
    const std::string path = ResolvePath(container);
    // Archives that are not game WADs skip this check and are read directly.
    if (IsGameWad(DetectWadKind(path)) && !GameWadHasPicture(path, entry))
      throw Exception(Format(msg::kEntryReferenceNotFound, entry.c_str(), container.c_str()));
    bmp.Assign(*LoadEntryReferencePicture(name));
    if (class_name) *class_name = "archive entry";
  } else {
    std::unique_ptr<TGraphic> g = LoadPicture(name);
    g->AssignTo(bmp);
    if (class_name) *class_name = g->ClassName();
  }
  return bmp;
}

std::unique_ptr<TGraphic> CreateWriter(const std::string& file) { return TPicture::CreateWriter(ExtractFileExt(file)); }

std::string WritableFormatList(const std::vector<std::string>& order, std::string_view wrap_after,
                               const std::map<std::string, std::string>& spelled) {
  RegisterPictureFormats();
  const std::vector<std::string> writable = WritableFormatNames();
  std::vector<std::string> names;
  // Names from order come first, in order's sequence, kept only if the registry writes them; the
  // registry's remaining names follow. For example, order {BMP, PNG} with writable {PNG, TGA, BMP}
  // gives BMP, PNG, TGA.
  for (const std::string& n : order)
    if (std::find(writable.begin(), writable.end(), n) != writable.end()) names.push_back(n);
  for (const std::string& n : writable)
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The separator depends on the previous name. With wrap_after "PNG", the list BMP, PNG, TGA
    // becomes "BMP, PNG,\nTGA".
    if (i > 0) text += names[i - 1] == wrap_after ? ",\n" : ", ";
    const auto longer = spelled.find(names[i]);
    text += longer != spelled.end() ? longer->second : names[i];
  }
  return text;
}

}  // namespace kestrane::tool
