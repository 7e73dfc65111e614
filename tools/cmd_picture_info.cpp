// kestrane-tool picture-info: reads a picture through the class its extension
// selects and reports its size, pixel format, palette and a digest of its pixels.
#include <cstdio>

#include "core/bitmap.h"
#include "tools/picture_io.h"
#include "tools/sha256.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

int RunPictureInfo(const std::vector<std::string>& args) {
  std::string file;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else if (IsOption(a))
      throw UsageError{"unknown option: " + a};
    else if (file.empty())
      file = a;
    else
      throw UsageError{"too many arguments"};
  }
  if (file.empty()) throw UsageError{"missing FILE"};
  std::string class_name;
  TBitmap bmp = LoadPictureOrEntry(file, &class_name);
  // Digested a row at a time: no second copy of a large picture.
  Sha256 sha;
  bmp.ForEachRGBRow([&](const uint8_t* rgb, size_t size) { sha.Update(rgb, size); });
  std::string digest = sha.HexDigest();
  const TPalette& pal = bmp.GetPalette();
  if (json) {
    Json j;
    j.BeginObject();
    j.Key("width").Int(bmp.GetWidth());
    j.Key("height").Int(bmp.GetHeight());
    j.Key("bits").Int(bmp.BitsPerPixel());
    j.Key("palette").BeginArray();
    for (const TPaletteEntry& e : pal) j.BeginArray().Int(e.R).Int(e.G).Int(e.B).EndArray();
    j.EndArray();
    j.Key("rgb_sha256").String(digest);
    j.EndObject();
    std::printf("%s\n", j.Str().c_str());
  } else {
    std::printf("file: %s\nclass: %s\nwidth: %d\nheight: %d\nbits: %d\npalette: %zu entries\nrgb_sha256: %s\n",
                file.c_str(), class_name.c_str(), bmp.GetWidth(), bmp.GetHeight(), bmp.BitsPerPixel(), pal.size(),
                digest.c_str());
  }
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(picture_info, "picture-info",
                      "picture-info FILE [--json]\n"
                      "  Reads FILE through the picture class chosen by its extension, or the entry\n"
                      "  \"->ARCHIVE::NAME\" as the scene resolves it (a name a game WAD lacks is an\n"
                      "  error here), and prints its width, height, bits per pixel, palette and the\n"
                      "  SHA-256 of its pixels as top-down R, G, B rows.\n"
                      "  --json   one JSON object: width, height, bits, palette, rgb_sha256",
                      RunPictureInfo);

}  // namespace kestrane::tool
