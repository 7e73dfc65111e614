#pragma once
// The archive layer's message texts, kept together as a resource file would.
namespace kestrane::msg {

// The program's own lump archive and the game-WAD test.
inline constexpr const char* kWadWrongType = "Το αρχείο είναι ακατάλληλου τύπου";
inline constexpr const char* kWadLumpNotFound = "Η καταχώρηση δεν βρέθηκε στο αρχείο WAD";
inline constexpr const char* kFileWrongType = "Το αρχείο %s είναι ακατάλληλου τύπου";
inline constexpr const char* kSubStreamNilParent = "Cannot create TSubStream class with nil parent";

// A map asked for that is not (wholly) in the file: map name, file name.
inline constexpr const char* kMapNotFound = "Ο χάρτης %s δεν βρέθηκε στο αρχείο %s.";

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
