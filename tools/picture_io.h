#pragma once
// Reading and writing pictures by file extension for the tool's commands.
#include <memory>
#include <string>

#include "core/graphic.h"

namespace kestrane::tool {

// Registers the picture classes, creates the one the file's extension selects
// and loads the file with it. Raises EInvalidGraphic "Unknown picture file
// extension (.x)" for an extension no class is registered for.
std::unique_ptr<TGraphic> LoadPicture(const std::string& file);

// The writers convert offers, by extension (BMP, PPM, M8, TGA, PNG, JPEG,
// PCX, WZ1, WZ2, BMZ); nullptr for any other extension.
std::unique_ptr<TGraphic> CreateWriter(const std::string& file);

}  // namespace kestrane::tool
