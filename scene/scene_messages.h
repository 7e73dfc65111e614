#pragma once
// The scene engine's message texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kUnknownPictureType = "Unknown picture type: %s";
inline constexpr const char* kBlackTextureName = "black";
// The error box of a scene load from a file that is no archive at all.
inline constexpr const char* kWadUnsuitable = "The file %s is of an unsuitable type";

}  // namespace kestrane::msg
