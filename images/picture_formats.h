#pragma once
// Registers the picture classes of this library with the picture system by
// extension and description (once; later calls do nothing), and removes them
// again. The front ends call RegisterPictureFormats at start-up. Each class
// is registered as reading or also writing its files: the picture registry
// (TPicture::CreateWriter, TFileFormat::Writable) is the one list of the
// formats Save As and kestrane-tool convert can write.

#include <string>
#include <vector>

namespace kestrane {

void RegisterPictureFormats();
void UnregisterPictureFormats();

// The formats the registry writes, by the names users know them under: each
// writing class once, under its first extension in capitals (so JPEG is
// "JPG"), in registry order.
std::vector<std::string> WritableFormatNames();

}  // namespace kestrane
