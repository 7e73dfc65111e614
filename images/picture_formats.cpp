/*
 * Manages this library's classes in the picture registry. Registration runs under a mutex and a
 * flag so it happens only once. A query lists the writable formats. Unregistration drops each
 * listed class by name and puts the toolkit's metafile class back on wmf and emf.
 */
#include "images/picture_formats.h"

#include <algorithm>
#include <mutex>

#include "core/graphic.h"
#include "core/icon.h"
#include "core/strutil.h"
#include "images/bmz.h"
#include "images/dib.h"
#include "images/gif.h"
#include "images/jpeg.h"
#include "images/m8.h"
#include "images/metafile.h"
#include "images/pcx.h"
#include "images/png.h"
#include "images/ppm.h"
#include "images/tga.h"
#include "images/wz.h"

namespace kestrane {

namespace {
std::mutex g_lock;
// Makes both RegisterPictureFormats and UnregisterPictureFormats repeatable; it is read and
// written only under g_lock.
bool g_registered = false;

// The names UnregisterPictureFormats removes: a class registered below but missing here stays
// registered after unregistration.
const char* const kClasses[] = {"TBUPcx",     "TTGABitmap", "TM8Bitmap",  "TPPMBitmap", "TGifBitmap", "TWZ1Bitmap",
                                "TWZ2Bitmap", "TZBitmap",   "TJPEGImage", "TDIB",       "TPNGImage",  "TMetafileImage"};
}  // namespace

void RegisterPictureFormats() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_registered) return;
  g_registered = true;
  // Registered before "jpeg", so WritableFormatNames reports this class as "JPG".
  TPicture::RegisterFileFormat<TJPEGImage>("jpg", "JPEG Image File", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TJPEGImage>("jpeg", "JPEG Image File", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TDIB>("dib", "Device Independent Bitmap");
  TPicture::RegisterFileFormat<TBUPcx>("pcx", "PCX Image", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TTGABitmap>("TGA", "TGA Image", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TM8Bitmap>("M8", "M8 (Heretic 2) Mipmap bitmap", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TPPMBitmap>("PPM", "Portable Pixelmap", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TGifBitmap>("gif", "GIF-Format");
  TPicture::RegisterFileFormat<TWZ2Bitmap>("WZ2", "WZ2-Format", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TWZ1Bitmap>("WZ1", "WZ1-Format", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TZBitmap>("BMZ", "zBitmap", TFormatAccess::ReadWrite);
  TPicture::RegisterFileFormat<TPNGImage>("png", "PNG Image", TFormatAccess::ReadWrite);
  // Our own player takes the place of the toolkit's metafile class, which refuses every file.
  TPicture::RegisterFileFormat<TMetafileImage>("wmf", "Metafiles");
  TPicture::RegisterFileFormat<TMetafileImage>("emf", "Enhanced Metafiles");
}

std::vector<std::string> WritableFormatNames() {
  std::vector<std::string> names, classes;
  for (const TFileFormat& f : TPicture::FileFormats()) {
    // Formats that cannot be written are skipped, and so is a class already seen: jpg and jpeg
    // both name TJPEGImage, and only the first adds a name.
    if (!f.Writable() || std::find(classes.begin(), classes.end(), f.class_name) != classes.end()) continue;
    classes.push_back(f.class_name);
    names.push_back(UpperCase(f.extension));
  }
  return names;
}

void UnregisterPictureFormats() {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_registered) return;
  g_registered = false;
  for (const char* c : kClasses) TPicture::UnregisterGraphicClass(c);
  // The toolkit's own metafile class comes back in their place.
  TPicture::RegisterFileFormat<TMetafile>("wmf", "Metafiles");
  TPicture::RegisterFileFormat<TMetafile>("emf", "Enhanced Metafiles");
}

}  // namespace kestrane
