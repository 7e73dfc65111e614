#pragma once
// Registers the picture classes of this library with the picture system by
// extension and description (once; later calls do nothing), and removes them
// again. The front ends call RegisterPictureFormats at start-up.
namespace kestrane {

void RegisterPictureFormats();
void UnregisterPictureFormats();

}  // namespace kestrane
