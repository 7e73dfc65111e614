#pragma once
// The model layer's message texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kModelLoadError = "Error loading model.";
inline constexpr const char* kModelFrameError = "Error accessing model frame.";

}  // namespace kestrane::msg
