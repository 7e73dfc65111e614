#include "images/picture_formats.h"

#include <mutex>

#include "core/graphic.h"
#include "core/strutil.h"
#include "images/bmz.h"
#include "images/dib.h"
#include "images/gif.h"
#include "images/jpeg.h"
#include "images/m8.h"
#include "images/pcx.h"
#include "images/png.h"
#include "images/ppm.h"
#include "images/tga.h"
#include "images/wz.h"

namespace kestrane {

namespace {
std::mutex g_lock;
bool g_registered = false;

const char* const kClasses[] = {"TBUPcx",     "TTGABitmap", "TM8Bitmap", "TPPMBitmap", "TGifBitmap",
                                "TWZ1Bitmap", "TWZ2Bitmap", "TZBitmap",  "TJPEGImage", "TDIB",       "TPNGImage"};
}  // namespace

void RegisterPictureFormats() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_registered) return;
  g_registered = true;
  TPicture::RegisterFileFormat<TJPEGImage>("jpg", "JPEG Image File");
  TPicture::RegisterFileFormat<TJPEGImage>("jpeg", "JPEG Image File");
  TPicture::RegisterFileFormat<TDIB>("dib", "Device Independent Bitmap");
  TPicture::RegisterFileFormat<TBUPcx>("pcx", "PCX Image");
  TPicture::RegisterFileFormat<TTGABitmap>("TGA", "TGA Image");
  TPicture::RegisterFileFormat<TM8Bitmap>("M8", "M8 (Heretic 2) Mipmap bitmap");
  TPicture::RegisterFileFormat<TPPMBitmap>("PPM", "Portable Pixelmap");
  TPicture::RegisterFileFormat<TGifBitmap>("gif", "GIF-Format");
  TPicture::RegisterFileFormat<TWZ2Bitmap>("WZ2", "WZ2-Format");
  TPicture::RegisterFileFormat<TWZ1Bitmap>("WZ1", "WZ1-Format");
  TPicture::RegisterFileFormat<TZBitmap>("BMZ", "zBitmap");
  TPicture::RegisterFileFormat<TPNGImage>("png", "PNG Image");
}

void UnregisterPictureFormats() {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_registered) return;
  g_registered = false;
  for (const char* c : kClasses) TPicture::UnregisterGraphicClass(c);
}

const std::vector<std::string>& SaveAsPictureExtensions() {
  static const std::vector<std::string> list = {".bmp", ".ppm", ".m8", ".tga", ".png", ".jpg"};
  return list;
}

const std::vector<std::string>& WritablePictureExtensions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> l = SaveAsPictureExtensions();
    l.insert(l.end(), {".jpeg", ".pcx", ".wz1", ".wz2", ".bmz"});
    return l;
  }();
  return list;
}

bool IsPictureExtensionIn(const std::vector<std::string>& list, std::string_view extension) {
  for (const std::string& e : list)
    if (SameText(e, extension)) return true;
  return false;
}

}  // namespace kestrane
