/*
 * Gives TGraphic its default file, assignment, drawing and change handling, all built on each
 * class's bitmap view, and keeps the process-wide registry of picture factories behind one mutex.
 * Every registry member works under that lock, and lookups hand back copies, so factories run
 * unlocked. TPicture owns one graphic: LoadFromFile picks its class by extension, Bitmap converts
 * it in place and Assign rebuilds the source's registered class.
 */
#include "core/graphic.h"

#include <algorithm>
#include <mutex>

#include "core/bitmap.h"
#include "core/graphic_messages.h"
#include "core/icon.h"
#include "core/strutil.h"

namespace kestrane {

// ---------------------------------------------------------------- TGraphic

void TGraphic::LoadFromFile(const std::string& file_name) {
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& file_name) {
  TFileStream stream(file_name, fmCreate);
  SaveToStream(stream);
}

void TGraphic::Assign(const TGraphic& source) {
  if (&source == this) return;
  // Goes through the derived Assign(TBitmap); a source with no picture passes an empty bitmap, so
  // this graphic becomes empty too.
  if (const TBitmap* b = source.GetBitmap()) {
    Assign(*b);
  } else {
    Assign(TBitmap());
  }
}

void TGraphic::AssignTo(TBitmap& dest) const {
  if (const TBitmap* b = GetBitmap()) {
    // Skipped when this graphic is itself dest, since a bitmap's GetBitmap is the bitmap itself.
    if (b != &dest) dest.Assign(*b);
  } else {
    dest.Clear();
  }
}

void TGraphic::Draw(TBitmap& canvas, const TRect& rect) const {
  if (const TBitmap* b = GetBitmap()) canvas.StretchDraw(rect, *b);
}

void TGraphic::SetTransparent(bool value) {
  // Only a real change marks the graphic modified and calls OnChange.
  if (value != transparent_) {
    transparent_ = value;
    Changed();
  }
}

void TGraphic::Changed() {
  modified_ = true;
  if (OnChange) OnChange(*this);
}

// ---------------------------------------------------------------- registry

namespace {

struct Registry {
  std::mutex lock;
  std::vector<TFileFormat> formats;
};

std::string StripDot(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  return std::string(ext);
}

template <class T>
TFileFormat MakeFormat(const char* ext, const char* description, TFormatAccess access = TFormatAccess::Read) {
  // One T is built just to read its class name, so T must be default-constructible.
  return TFileFormat{ext, description, T().ClassName(),
                     []() -> std::unique_ptr<TGraphic> { return std::make_unique<T>(); }, access};
}

Registry& TheRegistry() {
  // The toolkit's own classes are there from the start, in its order.
  static Registry* r = [] {
    auto* reg = new Registry;
    reg->formats.push_back(MakeFormat<TMetafile>("wmf", "Metafiles"));
    reg->formats.push_back(MakeFormat<TMetafile>("emf", "Enhanced Metafiles"));
    reg->formats.push_back(MakeFormat<TIcon>("ico", "Icons"));
    reg->formats.push_back(MakeFormat<TBitmap>("bmp", "Bitmaps", TFormatAccess::ReadWrite));
    return reg;
  }();
  return *r;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicFactory factory,
                                  TFormatAccess access) {
  std::string ext = StripDot(extension);
  // The factory runs once, outside the lock, to record the class name that UnregisterGraphicClass
  // and TPicture::Assign match on; a null factory records an empty name.
  std::string class_name = factory ? factory()->ClassName() : "";
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  for (auto& f : r.formats) {
    // Replaced in place, so the format keeps its list position: registering "TGA" over "tga"
    // overwrites that entry and stores "TGA" as its extension.
    if (SameText(f.extension, ext)) {
      f = TFileFormat{ext, description, class_name, std::move(factory), access};
      return;
    }
  }
  r.formats.push_back(TFileFormat{ext, description, class_name, std::move(factory), access});
}

void TPicture::UnregisterGraphicClass(const std::string& class_name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  std::erase_if(r.formats, [&](const TFileFormat& f) { return f.class_name == class_name; });
}

void TPicture::UnregisterFileFormat(const std::string& extension) {
  std::string ext = StripDot(extension);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  std::erase_if(r.formats, [&](const TFileFormat& f) { return SameText(f.extension, ext); });
}

std::optional<TFileFormat> TPicture::FindFileFormat(std::string_view extension) {
  std::string ext = StripDot(extension);
  // An empty extension, a lone "." included, finds nothing, whatever is registered.
  if (ext.empty()) return std::nullopt;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  for (auto& f : r.formats)
    if (SameText(f.extension, ext)) return f;
  return std::nullopt;
}

std::unique_ptr<TGraphic> TPicture::CreateGraphic(std::string_view extension) {
  std::optional<TFileFormat> f = FindFileFormat(extension);
  if (!f || !f->factory) return nullptr;
  return f->factory();
}

std::unique_ptr<TGraphic> TPicture::CreateWriter(std::string_view extension) {
  std::optional<TFileFormat> f = FindFileFormat(extension);
  if (!f || !f->factory || !f->Writable()) return nullptr;
  return f->factory();
}

std::vector<TFileFormat> TPicture::FileFormats() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.formats;
}

std::string TPicture::GraphicFilter() {
  std::vector<TFileFormat> formats = FileFormats();
  std::string all, each;
  for (auto& f : formats) {
    std::string mask = "*." + LowerCase(f.extension);
    if (!all.empty()) all += ';';
    all += mask;
    // With bmp and pcx registered, all ends as "*.bmp;*.pcx" and each as "|Bitmaps
    // (*.bmp)|*.bmp|PCX Image (*.pcx)|*.pcx", appended straight after the all-formats pair.
    each += '|' + f.description + " (" + mask + ")|" + mask;
  }
  return "All (" + all + ")|" + all + each;
}

// ---------------------------------------------------------------- TPicture

TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

TBitmap& TPicture::Bitmap() {
  // A non-bitmap graphic is copied into a new bitmap that replaces and frees it; with no graphic
  // the new bitmap stays empty.
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) return *b;
  auto b = std::make_unique<TBitmap>();
  if (graphic_) graphic_->AssignTo(*b);
  graphic_ = std::move(b);
  return static_cast<TBitmap&>(*graphic_);
}

int TPicture::Width() const { return graphic_ ? graphic_->GetWidth() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->GetHeight() : 0; }

void TPicture::LoadFromFile(const std::string& file_name) {
  std::string ext = ExtractFileExt(file_name);
  // The new graphic is installed only after it loads, so an unknown extension or a failed read
  // keeps the current picture.
  std::unique_ptr<TGraphic> g = CreateGraphic(ext);
  if (!g) throw EInvalidGraphic(Format(msg::kUnknownExtension, StripDot(ext).c_str()));
  g->LoadFromFile(file_name);
  graphic_ = std::move(g);
}

void TPicture::SaveToFile(const std::string& file_name) {
  if (graphic_) graphic_->SaveToFile(file_name);
}

void TPicture::Assign(const TGraphic* source) {
  if (!source) {
    graphic_.reset();
    return;
  }
  // A new graphic of the source's class when that class is registered,
  // otherwise a bitmap copy.
  for (const TFileFormat& f : FileFormats()) {
    // The loop walks a copy from FileFormats, so the factory and Assign run without the registry
    // lock; the first matching class wins.
    if (f.class_name == source->ClassName() && f.factory) {
      std::unique_ptr<TGraphic> g = f.factory();
      g->Assign(*source);
      graphic_ = std::move(g);
      return;
    }
  }
  auto b = std::make_unique<TBitmap>();
  source->AssignTo(*b);
  graphic_ = std::move(b);
}

}  // namespace kestrane
