#pragma once
// The archive layer's message texts, kept together as a resource file would.
namespace kestrane::msg {

// The program's own lump archive and the game-WAD test.
inline constexpr const char* kWadWrongType = "The file is of an unsuitable type";
inline constexpr const char* kWadLumpNotFound = "The entry was not found in the WAD file";
inline constexpr const char* kFileWrongType = "The file %s is of an unsuitable type";
inline constexpr const char* kSubStreamNilParent = "Cannot create TSubStream class with nil parent";

// A map asked for that is not (wholly) in the file: map name, file name.
inline constexpr const char* kMapNotFound = "The map %s was not found in the file %s.";

// The run time's input/output errors (opening a named container).
inline constexpr const char* kInOutFileNotFound = "File not found";
inline constexpr const char* kInOutAccessDenied = "File access denied";
inline constexpr const char* kInOutError = "I/O error %d";

// Entry references that lead nowhere (the command-line tool's resolver).
inline constexpr const char* kEntryReferenceNotFound = "Entry %s not found in %s";
inline constexpr const char* kNotAnEntryReference = "Not an entry reference: %s";

// PK3 (zip) entries: name, size, limit; name, libzip's reason.
inline constexpr const char* kPk3EntryTooLarge = "Entry %s unpacks to %llu bytes (at most %llu)";
inline constexpr const char* kPk3EntryDamaged = "Entry %s cannot be read: %s";

}  // namespace kestrane::msg
