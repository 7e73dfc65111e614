#pragma once
// File > "Open scene or map...": the file dialog for scene files, the
// program's own archives and game WADs, and the list of an archive's entries
// (its scene entries, or a game WAD's maps with their sector and line counts)
// to pick one from.
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace kestrane {

struct TArchiveEntry {
  QString Name;    // as the scene loads it (a map marker, or the entry's name)
  QString Detail;  // "123 sectors, 456 lines" for a map; empty for a scene
};

// The maps of a game WAD (from its map markers) or the scene entries of the
// program's own archive. Raises the archive's error for any other file.
std::vector<TArchiveEntry> ArchiveSceneEntries(const std::string& file);

// True for the names the command opens without a list (scene files), and for
// the archives it lists.
bool IsSceneFileName(const QString& file);
bool IsSceneArchiveName(const QString& file);

// The file dialog; false when cancelled.
bool ChooseSceneFile(QWidget* parent, QString& file);
// The list of the archive's entries (the first one chosen); false when
// cancelled. Raises an error when the archive holds nothing to open.
bool ChooseArchiveEntry(QWidget* parent, const QString& file, QString& entry);

}  // namespace kestrane
