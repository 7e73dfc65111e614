#pragma once
// File > "Open from archive...": the file dialog for PAK and PK3 archives,
// and the list of an archive's models (MD2, MDL, MD3, and player folders as
// one entry each) with a filter box that narrows the list as it is typed.
#include <QString>

class QWidget;

namespace kestrane {

// PAK and PK3 files (and BSP maps, which hold PAK-like directories).
bool IsModelArchiveName(const QString& file);
// The file dialog; false when cancelled.
bool ChooseModelArchive(QWidget* parent, QString& file);
// The archive's models to pick one from: the entry reference of the chosen
// one ("->ARCHIVE::path"); false when cancelled. Raises an error when the
// archive holds no model.
bool ChooseArchiveModel(QWidget* parent, const QString& file, QString& reference);

}  // namespace kestrane
