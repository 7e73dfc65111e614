#pragma once
// Reading and writing pictures by file extension for the tool's commands.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bitmap.h"
#include "core/graphic.h"

namespace kestrane::tool {

// Registers the picture classes, creates the one the file's extension selects
// and loads the file with it. Raises EInvalidGraphic "Unknown picture file
// extension (.x)" for an extension no class is registered for.
std::unique_ptr<TGraphic> LoadPicture(const std::string& file);

// The picture a command names: "->ARCHIVE::NAME" read the way the scene reads
// archive textures, anything else a file read by the class its extension
// selects. Unlike the scene, which draws a name a game WAD lacks as a blank
// 64 x 64 picture, a name that is neither a lump nor a texture of the WAD
// raises "Entry NAME not found in ARCHIVE". class_name (when given) receives
// the reading class's name, or "archive entry".
TBitmap LoadPictureOrEntry(const std::string& name, std::string* class_name = nullptr);

// The writer the picture registry has for the file's extension; nullptr for
// an extension no class writes.
std::unique_ptr<TGraphic> CreateWriter(const std::string& file);

// The formats the picture registry writes (WritableFormatNames), as a text
// lists them: in the order the text has them in (a name the registry does
// not write is left out, one it writes that order lacks follows), joined by
// ", ", with a line break in place of the space after the name wrap_after and
// a name given its longer spelling where spelled has one.
std::string WritableFormatList(const std::vector<std::string>& order, std::string_view wrap_after = {},
                               const std::map<std::string, std::string>& spelled = {});

}  // namespace kestrane::tool
