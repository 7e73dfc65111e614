/*
 * Implements the open-scene command's two choosers: a file dialog for scene files and WADs, and a
 * list dialog of an archive's openable entries. ArchiveSceneEntries reads the archive once and
 * handles both kinds. The program's own archive gives its .d3d records by name. A game WAD gives
 * its map markers, with sector and line counts worked out from lump sizes. ChooseArchiveEntry
 * builds its list from that result and returns the stored entry name rather than the text shown,
 * so the caller can pass it straight to the scene loader.
 */
#include "app/open_scene_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "archives/wad.h"
#include "core/exception.h"
#include "core/strutil.h"

namespace kestrane {

namespace {

// A map's lumps follow its marker: THINGS .. BLOCKMAP and a few more.
constexpr int kMapLumpSpan = 12;

}  // namespace

std::vector<TArchiveEntry> ArchiveSceneEntries(const std::string& file) {
  std::vector<TArchiveEntry> entries;
  const TWadKind kind = DetectWadKind(file);
  if (kind == TWadKind::OwnArchive) {
    std::unique_ptr<TWad> wad = TWad::CreateFromFile(file);
    for (int i = 0; i < wad->Count(); ++i) {
      const std::string& name = wad->Record(i).name;
      // Only records whose extension matches .d3d are listed; the full record name becomes Name
      // and Detail stays empty, which is how the list dialog tells a scene from a map.
      if (SameText(ExtractFileExt(name), ".d3d")) entries.push_back({QString::fromStdString(name), QString()});
    }
    return entries;
  }
  if (!IsGameWad(kind)) throw Exception(Format("%s is neither a game WAD nor a scene archive", file.c_str()));
  TGameWad wad(file);
  // Record sizes depend on the WAD kind, so the counts below divide each lump's byte size by this
  // kind's sizes.
  const TMapRecordSizes size = MapRecordSizes(kind);
  for (int i = 0; i < wad.Count(); ++i) {
    const std::string marker = LumpName(wad.Lump(i).name);
    if (!IsMapMarker(marker)) continue;
    int32_t sectors = -1, lines = -1;
    // Looks at most kMapLumpSpan lumps past the marker and stops early at the next marker, so one
    // map never takes its neighbour's counts; the -1 starts keep only the first SECTORS and
    // LINEDEFS. Example: a 2600-byte SECTORS lump with size.sector 26 gives 100 sectors.
    for (int k = i + 1; k < wad.Count() && k <= i + kMapLumpSpan; ++k) {
      const std::string n = LumpName(wad.Lump(k).name);
      if (IsMapMarker(n)) break;
      if (n == "SECTORS" && sectors < 0) sectors = static_cast<int32_t>(wad.Lump(k).size / size.sector);
      if (n == "LINEDEFS" && lines < 0) lines = static_cast<int32_t>(wad.Lump(k).size / size.line);
    }
    if (sectors < 0 || lines < 0) continue;  // a marker without a map
    entries.push_back({QString::fromStdString(marker), QStringLiteral("%1 sectors, %2 lines").arg(sectors).arg(lines)});
  }
  return entries;
}

// Both tests read only the lowered suffix after the last dot, so Map.WAD is an archive and a name
// without a suffix is neither.
bool IsSceneFileName(const QString& file) { return QFileInfo(file).suffix().toLower() == QLatin1String("d3d"); }

bool IsSceneArchiveName(const QString& file) { return QFileInfo(file).suffix().toLower() == QLatin1String("wad"); }

bool ChooseSceneFile(QWidget* parent, QString& file) {
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("OpenSceneDialog"));
  dialog.setWindowTitle(QStringLiteral("Open scene or map"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Scenes and maps (*.d3d *.wad)"), QStringLiteral("Scene files (*.d3d)"),
                         QStringLiteral("WAD files (*.wad)"), QStringLiteral("All files (*)")});
  // Cancel, or an accept with no file selected, leaves file unchanged and returns false.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  file = dialog.selectedFiles().first();
  return true;
}

bool ChooseArchiveEntry(QWidget* parent, const QString& file, QString& entry) {
  const std::vector<TArchiveEntry> entries = ArchiveSceneEntries(file.toStdString());
  // An archive with nothing to list raises here instead of showing an empty dialog; errors from
  // reading the archive pass through as raised.
  if (entries.empty()) throw Exception(Format("%s holds no map or scene to open", file.toStdString().c_str()));
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("ChooseEntryDialog"));
  dialog.setWindowTitle(QStringLiteral("Choose a map or scene"));
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(new QLabel(QStringLiteral("%1:").arg(QFileInfo(file).fileName()), &dialog));
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("EntryList"));
  for (const TArchiveEntry& e : entries) {
    // Maps show their counts in brackets; the bare name is kept under UserRole so the shown text
    // never reaches the caller.
    auto* item = new QListWidgetItem(e.Detail.isEmpty() ? e.Name : QStringLiteral("%1  (%2)").arg(e.Name, e.Detail));
    item->setData(Qt::UserRole, e.Name);
    list->addItem(item);
  }
  // The first entry is preselected, so pressing OK at once picks it.
  list->setCurrentRow(0);
  column->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  // False on cancel or when no row is current, leaving entry unchanged.
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return false;
  entry = list->currentItem()->data(Qt::UserRole).toString();
  return true;
}

}  // namespace kestrane
