#pragma once
// The Win32 registry calls the settings store makes (RegCreateKeyA,
// RegOpenKeyA, RegCloseKey, RegDeleteKeyA, RegQueryValueExA, RegSetValueExA,
// RegDeleteValueA), over one SQLite database instead of the Windows registry.
//
// The database is $KESTRANE_REGISTRY when that is set and not empty, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/kestrane/registry.sqlite3; its folder is
// created on first use. Key and value names compare without regard to (ASCII)
// case; values keep the exact bytes they were given. Every write is one SQLite
// transaction, so a crash or kill while writing leaves the old value or the new
// one, never a damaged one. Calls return the Win32 error codes below (ERROR_SUCCESS
// or why not), which the settings store turns into its errors.
// Safe to call from several threads (one lock serialises them).
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

// An open key: one of the predefined roots or a handle from RegCreateKey/RegOpenKey.
using HKEY = uint64_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

// Value types (only stored and handed back; the stand-in does not interpret them).
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// The Win32 error codes these calls answer.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_MORE_DATA = 234;
inline constexpr long ERROR_CANTOPEN = 1011;
inline constexpr long ERROR_CANTREAD = 1012;
inline constexpr long ERROR_CANTWRITE = 1013;
inline constexpr long ERROR_KEY_DELETED = 1018;

// Opens sub_key below key, creating every missing key on the way ("A\B\C";
// '\' separates, empty components are skipped). An empty sub_key opens key again.
long RegCreateKey(HKEY key, std::string_view sub_key, HKEY* result);
// Opens an existing sub_key below key; ERROR_FILE_NOT_FOUND when it is missing.
long RegOpenKey(HKEY key, std::string_view sub_key, HKEY* result);
// Closes a handle from RegCreateKey/RegOpenKey (closing a root does nothing).
long RegCloseKey(HKEY key);
// Deletes sub_key below key with its values. As on Windows NT, a key that
// still has sub-keys is not deleted (ERROR_ACCESS_DENIED). Open handles to a
// deleted key answer ERROR_KEY_DELETED.
long RegDeleteKey(HKEY key, std::string_view sub_key);
// Reads a value. type may be null. With data null, *size receives the value's
// size; with data given, *size is the buffer size on entry and the value's size
// on return, and a buffer that is too small gives ERROR_MORE_DATA.
long RegQueryValueEx(HKEY key, std::string_view value_name, uint32_t* type, uint8_t* data, uint32_t* size);
// Writes a value (created or replaced) with exactly size bytes of data.
long RegSetValueEx(HKEY key, std::string_view value_name, uint32_t type, const uint8_t* data, uint32_t size);
// Deletes a value; ERROR_FILE_NOT_FOUND when it is missing.
long RegDeleteValue(HKEY key, std::string_view value_name);

// The database file the next call will use (the environment as it is now).
std::string RegistryPath();
// Closes the database and forgets every open handle; the next call opens
// RegistryPath() again. Tests use it after pointing KESTRANE_REGISTRY elsewhere.
void RegistryReset();

}  // namespace kestrane
