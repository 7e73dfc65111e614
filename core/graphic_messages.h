#pragma once
// The picture system's message texts, kept together as the toolkit's resource
// strings were.
namespace kestrane::msg {

inline constexpr const char* kInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* kInvalidIcon = "Icon image is not valid";
inline constexpr const char* kInvalidMetafile = "Metafile is not valid";
inline constexpr const char* kUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* kScanLine = "Scan line index out of range";
inline constexpr const char* kInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* kOutOfResources = "Out of system resources";
inline constexpr const char* kAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* kNoPicture = "The picture is empty";

}  // namespace kestrane::msg
