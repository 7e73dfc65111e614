#pragma once
// The scene engine's message texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kUnknownPictureType = "Unknown picture type: %s";
inline constexpr const char* kBlackTextureName = "black";
// The error box of a scene load from a file that is no archive at all.
inline constexpr const char* kWadUnsuitable = "The file %s is of an unsuitable type";
// A name read from a scene file that leads outside the scene's folders: the
// log line of a texture left missing, and the reason of the error when the
// load needs the file.
inline constexpr const char* kNotOpenedOutside = "not opened, outside the scene's folders: %s";
inline constexpr const char* kOutsideSceneFolders = "It is outside the scene's folders";

}  // namespace kestrane::msg
