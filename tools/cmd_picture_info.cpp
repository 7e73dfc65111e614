// kestrane-tool picture-info: reads a picture through the class its extension
// selects and reports its size, pixel format, palette and a digest of its pixels.
#include <cstdio>

#include "core/bitmap.h"
#include "images/picture_formats.h"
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
    else if (!a.empty() && a[0] == '-' && a.size() > 1)
      throw UsageError{"unknown option: " + a};
    else if (file.empty())
      file = a;
    else
      throw UsageError{"too many arguments"};
  }
  if (file.empty()) throw UsageError{"missing FILE"};
  std::unique_ptr<TGraphic> g = LoadPicture(file);
  TBitmap bmp;
  g->AssignTo(bmp);
  std::vector<uint8_t> rgb = bmp.ToRGB();
  Sha256 sha;
  sha.Update(rgb.data(), rgb.size());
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
                file.c_str(), g->ClassName(), bmp.GetWidth(), bmp.GetHeight(), bmp.BitsPerPixel(), pal.size(),
                digest.c_str());
  }
  return kExitOk;
}

}  // namespace

KESTRANE_TOOL_COMMAND(picture_info, "picture-info",
                      "  picture-info FILE [--json]\n"
                      "      Reads FILE through the picture class chosen by its extension and prints its\n"
                      "      width, height, bits per pixel, palette and the SHA-256 of its pixels as\n"
                      "      top-down R, G, B rows.",
                      RunPictureInfo);

}  // namespace kestrane::tool
