#pragma once
// The scene engine's message texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kUnknownPictureType = "Άγνωστος τύπος εικόνας: %s";
inline constexpr const char* kBlackTextureName = "black";
// The error box of a scene load from a file that is no archive at all.
inline constexpr const char* kWadUnsuitable = "Το αρχείο %s είναι ακατάλληλου τύπου";

}  // namespace kestrane::msg
