#pragma once
// The toolkit's picture system: TGraphic, the abstract picture every format
// class derives from, and TPicture, which owns one graphic and keeps the
// registry of picture classes by file extension and description (the open
// dialog lists every registered format; loading chooses the class by the
// file's extension).
//
// Every picture class can take its picture from a TBitmap (Assign) and show
// its picture as one (GetBitmap), so the scene can turn any graphic into a
// texture and Save As can build a picture of any class from the view.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exception.h"
#include "core/stream.h"

namespace kestrane {

class TBitmap;

// A picture could not be read (bad header, bad data, unknown extension).
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};
// An operation that is wrong for the picture (scan line out of range, ...).
class EInvalidGraphicOperation : public Exception {
 public:
  using Exception::Exception;
};
// The picture is too large to be made.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};
// The toolkit's default for an assignment between unrelated classes.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A rectangle in pixels: Left/Top inclusive, Right/Bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

class TGraphic {
 public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  // The class's name as the toolkit reports it ("TBitmap", "TBUPcx", ...).
  virtual const char* ClassName() const = 0;

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // Opens the file for reading (others may still read it), then LoadFromStream.
  virtual void LoadFromFile(const std::string& file_name);
  // Creates or truncates the file, then SaveToStream.
  virtual void SaveToFile(const std::string& file_name);
  // The form-streaming hooks; by default the stream operations.
  virtual void ReadData(TStream& stream) { LoadFromStream(stream); }
  virtual void WriteData(TStream& stream) { SaveToStream(stream); }

  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual bool GetEmpty() const = 0;
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  bool Empty() const { return GetEmpty(); }

  // The picture as a bitmap: the graphic itself for bitmap classes, the held
  // bitmap for the others; nullptr when there is no picture.
  virtual const TBitmap* GetBitmap() const = 0;
  TBitmap* GetBitmap() { return const_cast<TBitmap*>(static_cast<const TGraphic*>(this)->GetBitmap()); }

  // Takes a copy of the bitmap's picture (pixels, pixel format, palette).
  virtual void Assign(const TBitmap& source) = 0;
  // From another graphic: by default its bitmap view (an empty source makes
  // this graphic empty or 0 x 0).
  virtual void Assign(const TGraphic& source);
  // Gives dest a copy of this picture (an empty graphic gives a 0 x 0 bitmap).
  virtual void AssignTo(TBitmap& dest) const;

  // Stretches the picture into rect of the canvas bitmap.
  virtual void Draw(TBitmap& canvas, const TRect& rect) const;

  virtual bool GetTransparent() const { return transparent_; }
  virtual void SetTransparent(bool value);
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  // Whether the last read ended before the picture's data did: a lenient
  // reader keeps what it read (the rest stays as it was) and says so here.
  bool Incomplete() const { return incomplete_; }

  // Raised by Changed ("signal a change").
  std::function<void(TGraphic&)> OnChange;
  virtual void Changed();

 protected:
  bool transparent_ = false;
  bool modified_ = false;
  bool incomplete_ = false;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// Whether a registered class only reads its files or also writes a picture
// assigned from a bitmap (what Save As and kestrane-tool convert need).
enum class TFormatAccess { Read, ReadWrite };

// One registered picture class.
struct TFileFormat {
  std::string extension;    // without the dot, as registered ("pcx", "TGA")
  std::string description;  // "PCX Image"
  std::string class_name;   // the class the factory makes ("TBUPcx")
  TGraphicFactory factory;
  TFormatAccess access = TFormatAccess::Read;
  bool Writable() const { return access == TFormatAccess::ReadWrite; }
};

class TPicture {
 public:
  TPicture() = default;
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // --- the registry (process-wide; the toolkit's own classes bmp, ico, wmf
  // and emf are there from the start) ---
  // A later registration of the same extension replaces the earlier one.
  static void RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicFactory factory,
                                 TFormatAccess access = TFormatAccess::Read);
  template <class T>
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 TFormatAccess access = TFormatAccess::Read) {
    RegisterFileFormat(
        extension, description, []() -> std::unique_ptr<TGraphic> { return std::make_unique<T>(); }, access);
  }
  // Removes every extension registered for the class (by ClassName).
  static void UnregisterGraphicClass(const std::string& class_name);
  static void UnregisterFileFormat(const std::string& extension);
  // A copy of the format for an extension, with or without its dot, compared
  // without regard to case; nothing when none is registered.
  static std::optional<TFileFormat> FindFileFormat(std::string_view extension);
  // A new, empty graphic of the class registered for the extension, or
  // nullptr when none is registered.
  static std::unique_ptr<TGraphic> CreateGraphic(std::string_view extension);
  // The same for a class registered as writing its files (ReadWrite);
  // nullptr for any other extension. The one list of writable formats.
  static std::unique_ptr<TGraphic> CreateWriter(std::string_view extension);
  // Every registered format, in registration order.
  static std::vector<TFileFormat> FileFormats();
  // The open dialog's filter: "All (*.bmp;*.pcx;...)|*.bmp;*.pcx;...|" then
  // "Description (*.ext)|*.ext" per format, joined by '|'.
  static std::string GraphicFilter();

  // --- one picture ---
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  // The graphic as a bitmap; a picture holding another class (or none) is
  // replaced by a bitmap copy of it first, as the toolkit's Bitmap property.
  TBitmap& Bitmap();
  int Width() const;
  int Height() const;
  // Chooses the class by the file's extension; raises EInvalidGraphic
  // "Unknown picture file extension (.%s)" for an unregistered one.
  void LoadFromFile(const std::string& file_name);
  // Writes the graphic (nothing for an empty picture).
  void SaveToFile(const std::string& file_name);
  void Assign(const TGraphic* source);

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace kestrane
