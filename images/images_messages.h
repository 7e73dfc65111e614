#pragma once
// The picture codecs' message texts, kept together as their resource strings were.
namespace kestrane::msg {

// PCX
inline constexpr const char* kPcxInvalid = "PCX : This isn't a valid PCX file";
inline constexpr const char* kPcxUnknownFormat = "PCX : unknow format";
inline constexpr const char* kPcxNoPalette = "PCX : Unable to retrieve palette !";

// TGA
inline constexpr const char* kTgaOnly24And32 = "Couldn't load TGA Image. Only 24 and 32bit TGA Images supported.";
inline constexpr const char* kTgaColormapped = "Couldn't load TGA Image. Colormapped TGA images not supported.";
inline constexpr const char* kTgaOnlyStandard =
    "Couldn't load TGA Image. Only standard 24, 32 bit TGA Images supported.";
// A run-length packet longer than what is left of its row.
inline constexpr const char* kTgaPacketPastRow = "Couldn't load TGA Image. A run-length packet runs past the row.";
// A header asking for far more pixels than the file holds.
inline constexpr const char* kTgaTooShort = "Couldn't load TGA Image. The file is too short for its size.";

// PPM
inline constexpr const char* kPpmWrongType = "Error reading PPM file: Wrong file type.";
inline constexpr const char* kPpmTooShort = "Error reading PPM file: The file is too short for its size.";
inline constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";

// M8
inline constexpr const char* kM8TooShort = "M8 : The file is too short for its size";

// GIF, indexed 1 to 10 as the decoder raises them.
inline constexpr const char* kGifMessages[10] = {
    "GIF file not found", "Not a GIF file", "Missing color table", "Bad data",  "No data", "Unexpected EOF",
    "Bad code size",      "Bad code",       "Bad bit size",        "Bad bitmap"};

// WZ, indexed 1 to 3.
inline constexpr const char* kWzMessages[3] = {"WZ file not found", "Not a WZ file", "Unexpected EOF"};

// PNG (libpng's reason after the colon).
inline constexpr const char* kPngError = "PNG image is not valid: %s";

// JPEG (the library's message number).
inline constexpr const char* kJpegError = "JPEG error #%d";

// WMF and EMF: the toolkit's picture error and, after the colon, why.
inline constexpr const char* kMetafileError = "Metafile is not valid: %s";
inline constexpr const char* kMetafileNotMetafile = "not a metafile";
inline constexpr const char* kMetafileRecordPastEnd = "a record runs past the end of the file";
inline constexpr const char* kMetafileRecordShort = "a record is too short for what it holds";
inline constexpr const char* kMetafileNoUnits = "the placeable header gives 0 units per inch";
inline constexpr const char* kMetafileEmptyBox = "the picture's box is empty";
inline constexpr const char* kMetafileNoSize = "no window extent gives the picture's size";
inline constexpr const char* kMetafileEmptyFrame = "the frame is empty";

}  // namespace kestrane::msg
