#pragma once
// Registers the picture classes of this library with the picture system by
// extension and description (once; later calls do nothing), and removes them
// again. The front ends call RegisterPictureFormats at start-up. Each class
// is registered as reading or also writing its files: the picture registry
// (TPicture::CreateWriter, TFileFormat::Writable) is the one list of the
// formats Save As and kestrane-tool convert can write.

namespace kestrane {

void RegisterPictureFormats();
void UnregisterPictureFormats();

}  // namespace kestrane
