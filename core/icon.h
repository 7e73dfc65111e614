#pragma once
// The toolkit's other built-in picture classes: TIcon (Windows .ico files
// whose images are BMP-based; the first such image is shown) and TMetafile (WMF
// and EMF). TMetafile itself refuses every file with the picture error
// "Metafile is not valid"; images/ registers its own player
// (TMetafileImage) for both extensions in its place.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bitmap.h"

namespace kestrane {

class TIcon : public TGraphic {
 public:
  TIcon();
  ~TIcon() override;
  const char* ClassName() const override { return "TIcon"; }
  // Reads an icon (or cursor) directory and decodes its first BMP-based
  // image: the colour (XOR) bitmap at its own depth, pixels under the AND
  // mask black. Raises EInvalidGraphic "Icon image is not valid" for anything
  // else (an icon of PNG images only included).
  void LoadFromStream(TStream& stream) override;
  // Writes the icon file as it was read (nothing for an empty icon; an icon
  // made from a bitmap is written as a one-image icon).
  void SaveToStream(TStream& stream) override;
  int GetWidth() const override { return bitmap_.GetWidth(); }
  int GetHeight() const override { return bitmap_.GetHeight(); }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  bool GetEmpty() const override { return bitmap_.GetEmpty(); }
  const TBitmap* GetBitmap() const override { return GetEmpty() ? nullptr : &bitmap_; }
  void Assign(const TBitmap& source) override;
  using TGraphic::Assign;
  // How many images the file's directory lists.
  int ImageCount() const { return image_count_; }

 private:
  TBitmap bitmap_;
  std::vector<uint8_t> data_;
  int image_count_ = 0;
};

class TMetafile : public TGraphic {
 public:
  const char* ClassName() const override { return "TMetafile"; }
  // Raises EInvalidGraphic "Metafile is not valid".
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream&) override {}
  int GetWidth() const override { return 0; }
  int GetHeight() const override { return 0; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  bool GetEmpty() const override { return true; }
  const TBitmap* GetBitmap() const override { return nullptr; }
  // Raises EConvertError "Cannot assign a TBitmap to a TMetafile".
  void Assign(const TBitmap& source) override;
  using TGraphic::Assign;
};

}  // namespace kestrane
