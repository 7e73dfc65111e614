#pragma once
// Reading and writing pictures by file extension for the tool's commands.
#include <memory>
#include <string>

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

// The writers convert offers, by extension (BMP, PPM, M8, TGA, PNG, JPEG,
// PCX, WZ1, WZ2, BMZ); nullptr for any other extension.
std::unique_ptr<TGraphic> CreateWriter(const std::string& file);

}  // namespace kestrane::tool
