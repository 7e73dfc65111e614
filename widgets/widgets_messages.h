/*
 * Holds the English texts shown or raised by the message box, the validating edits and the about
 * window; the Fmt entries are printf formats.
 */
#pragma once
// The form components' texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kMessageBoxDefaultText = "Write your message here.";
inline constexpr const char* kInvalidValidationText = "Invalid validation text";
inline constexpr const char* kValueOutOfBound = "Value out of bound";

// These labels end in a colon and a space so the value can follow them.
inline constexpr const char* kAboutDiskFree = "Disk free space: ";
inline constexpr const char* kAboutCompany = "Company: ";
inline constexpr const char* kAboutUser = "User: ";
inline constexpr const char* kAboutVersionFmt = "Version: %s";
inline constexpr const char* kAboutBuildFmt = "Build: %s";
inline constexpr const char* kAboutFreeFmt = "%d MB (%s)";
inline constexpr const char* kAboutOK = "OK";

}  // namespace kestrane::msg
