/*
 * The settings store's message texts and fixed registry names; the entries with %s are patterns
 * that Format fills with a key or value name when an ERegistryError is raised.
 */
#pragma once
// The settings store's texts, kept together as a resource file would.
namespace kestrane::msg {

inline constexpr const char* kCrossReference = "Cross-references are not popular anymore";
inline constexpr const char* kCannotOpenKey = "Cannot open key %s";
inline constexpr const char* kCannotCloseKey = "Cannot close key %s";
inline constexpr const char* kCannotDeleteKey = "Cannot delete key %s";
inline constexpr const char* kInvalidValue = "Invalid value";
inline constexpr const char* kNoKeyForProfile = "No key associated with the profile";
inline constexpr const char* kErrorReadingValue = "Error reading value";
inline constexpr const char* kTypeNotSupported = "Type is not supported by the VariantProfile";
inline constexpr const char* kErrorWritingValue = "Error writing value";
inline constexpr const char* kCannotDeleteValue = "Cannot delete value %s::%s";

// These three are the starting company, application and version names of a TAppConfigKey, kept
// until the setters replace them.
inline constexpr const char* kNoCompanyName = "Someone forgot to specify company name";
inline constexpr const char* kNoApplicationName = "Someone forgot to specify application name";
inline constexpr const char* kNoApplicationVersion = "Someone forgot to specify application version";
// The key a parentless TCustomKey sits below, under HKEY_CURRENT_USER.
inline constexpr const char* kLostKeyRoot = "Software\\!!!Keystow-LostKey!!!";
// The value name under which a form restorer keeps its form's bounds.
inline constexpr const char* kSizeAndPosition = "SizeAndPosition";

}  // namespace kestrane::msg
