// kestrane-tool picture-info: reads a picture through the class its extension
// selects and reports its size, pixel format, palette and a digest of its pixels.
#include <nettle/sha2.h>

#include <cstdio>
#include <memory>

#include "core/bitmap.h"
#include "tools/picture_io.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

// The SHA-256 of the pixels as 64 lower-case hexadecimal digits, digested a
// row at a time: no second copy of a large picture.
std::string RgbSha256(const TBitmap& bmp) {
  // Each row's bytes go into one context in the order ForEachRGBRow yields them, so the digest
  // covers all rows joined end to end.
  sha256_ctx ctx;
  sha256_init(&ctx);
  bmp.ForEachRGBRow([&](const uint8_t* rgb, size_t size) { sha256_update(&ctx, size, rgb); });
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte becomes two digits, high nibble first: 0xA5 gives "a5", so the 32-byte digest gives
  // 64 characters.
  for (uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

int RunPictureInfo(const CLI::App& command, bool json) {
  // Any leftover word that looks like an option is reported as a usage error starting with
  // "unknown option: ".
  const std::vector<std::string> operands = Operands(command, "unknown option: ");
  if (operands.empty()) throw UsageError{"missing FILE"};
  if (operands.size() > 1) throw UsageError{"too many arguments"};
  const std::string& file = operands[0];
  std::string class_name;
  // LoadPictureOrEntry fills class_name, which only the text output prints; the JSON object has no
  // class field.
  TBitmap bmp = LoadPictureOrEntry(file, &class_name);
  const std::string digest = RgbSha256(bmp);
  const TPalette& pal = bmp.GetPalette();
  if (json) {
    Json palette = Json::array();
    // Each palette entry becomes a three-element [R, G, B] array; a bitmap with an empty palette
    // gives [].
    for (const TPaletteEntry& e : pal) palette.push_back({e.R, e.G, e.B});
    const Json j = {{"width", bmp.GetWidth()},
                    {"height", bmp.GetHeight()},
                    {"bits", bmp.BitsPerPixel()},
                    {"palette", std::move(palette)},
                    {"rgb_sha256", digest}};
    std::printf("%s\n", Dump(j).c_str());
  } else {
    std::printf("file: %s\nclass: %s\nwidth: %d\nheight: %d\nbits: %d\npalette: %zu entries\nrgb_sha256: %s\n",
                file.c_str(), class_name.c_str(), bmp.GetWidth(), bmp.GetHeight(), bmp.BitsPerPixel(), pal.size(),
                digest.c_str());
  }
  return kExitOk;
}

RunFn Setup(CLI::App& command) {
  auto json = std::make_shared<bool>(false);
  command.add_flag("--json", *json, "one JSON object: width, height, bits, palette, rgb_sha256");
  // The bool lives in a shared_ptr so that CLI11 can write it during parsing and the closure can
  // still read it at run time, after Setup has returned.
  return [&command, json] { return RunPictureInfo(command, *json); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(picture_info, "picture-info", "picture-info FILE [--json]",
                      "Reads FILE through the picture class chosen by its extension, or the entry\n"
                      "\"->ARCHIVE::NAME\" as the scene resolves it (a name a game WAD lacks is an\n"
                      "error here), and prints its width, height, bits per pixel, palette and the\n"
                      "SHA-256 of its pixels as top-down R, G, B rows.",
                      Setup);

}  // namespace kestrane::tool
