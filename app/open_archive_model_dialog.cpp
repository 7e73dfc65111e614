/*
 * Picks a model out of a PAK or PK3 archive in two steps. ChooseModelArchive asks for the archive
 * file; ChooseArchiveModel then lists the models that ListArchiveModels finds in it and returns
 * the chosen one as an entry reference. Both return false on cancel and leave their output
 * untouched. IsModelArchiveName decides by the file suffix alone.
 */
#include "app/open_archive_model_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/viewer_messages.h"
#include "archives/entry_reference.h"
#include "core/exception.h"
#include "core/strutil.h"
#include "scene/model_open.h"

namespace kestrane {

bool IsModelArchiveName(const QString& file) {
  // Only the text after the last dot counts, in any case: "maps.PK3" matches, while "maps.pk3.bak"
  // does not.
  const QString ext = QFileInfo(file).suffix().toLower();
  return ext == QLatin1String("pk3") || ext == QLatin1String("pak");
}

bool ChooseModelArchive(QWidget* parent, QString& file) {
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("OpenArchiveDialog"));
  dialog.setWindowTitle(QString::fromLatin1(msg::kOpenArchiveCaption));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QString::fromLatin1(msg::kArchiveFilter), QStringLiteral("All files (*)")});
  // Cancel, or no file selected, returns false with file unchanged.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  file = dialog.selectedFiles().first();
  return true;
}

bool ChooseArchiveModel(QWidget* parent, const QString& file, QString& reference) {
  const std::vector<std::string> models = ListArchiveModels(file.toStdString());
  // An archive without models raises an error instead of showing an empty list.
  if (models.empty()) throw Exception(Format(msg::kArchiveHoldsNoModel, file.toStdString().c_str()));
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("ChooseModelDialog"));
  dialog.setWindowTitle(QString::fromLatin1(msg::kChooseArchiveModel));
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(new QLabel(QStringLiteral("%1:").arg(QFileInfo(file).fileName()), &dialog));
  auto* filter = new QLineEdit(&dialog);
  filter->setObjectName(QStringLiteral("ModelFilter"));
  filter->setPlaceholderText(QString::fromLatin1(msg::kFilterHint));
  filter->setClearButtonEnabled(true);
  column->addWidget(filter);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("ModelList"));
  for (const std::string& m : models) list->addItem(QString::fromStdString(m));
  // The first model starts chosen, so OK works without a click.
  list->setCurrentRow(0);
  column->addWidget(list);
  // The filter keeps the names holding its text (any case); the first one
  // left is chosen, so Enter opens it.
  QObject::connect(filter, &QLineEdit::textChanged, &dialog, [list](const QString& text) {
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* item = list->item(i);
      const bool shown = item->text().contains(text, Qt::CaseInsensitive);
      item->setHidden(!shown);
      if (shown && !first) first = item;
    }
    // When no name holds the text, first stays null and nothing is chosen.
    list->setCurrentItem(first);
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  dialog.resize(480, 400);
  // A hidden current item counts as no choice, so OK after a filter that hid every name returns
  // false.
  if (dialog.exec() != QDialog::Accepted || !list->currentItem() || list->currentItem()->isHidden()) return false;
  reference = QString::fromStdString(
      MakeEntryReference(QFileInfo(file).absoluteFilePath().toStdString(), list->currentItem()->text().toStdString()));
  return true;
}

}  // namespace kestrane
