#pragma once
// Registers the picture classes of this library with the picture system by
// extension and description (once; later calls do nothing), and removes them
// again. The front ends call RegisterPictureFormats at start-up.
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

void RegisterPictureFormats();
void UnregisterPictureFormats();

// The formats a view can be saved as, extensions with their dot in the order
// the viewer's Save As filter lists them: .bmp .ppm .m8 .tga .png .jpg.
const std::vector<std::string>& SaveAsPictureExtensions();
// Every extension the program's writers serve (those above, .jpeg, and the
// formats only the tool writes: .pcx .wz1 .wz2 .bmz).
const std::vector<std::string>& WritablePictureExtensions();
// Whether an extension (with its dot, any case) is in the list.
bool IsPictureExtensionIn(const std::vector<std::string>& list, std::string_view extension);

}  // namespace kestrane
