/*
 * Edits the record of the model to preview in TOpenMD2Form: model file, texture, movement frames,
 * duration and interpolation. LoadRecord copies a record into the widgets, and FillMovements reads
 * the model to list its movements. Choosing a movement (MovementChosen) puts that movement's first
 * and last frames into the frame edits. OK runs StoreRecord; done then checks through CloseQuery
 * that the model exists and is of a known kind, asks when no texture is set, and closes only when
 * that passes. ShowOpenModelDialog drives the exchange, and the free helpers convert
 * pipe-separated filter strings and test model names.
 */
#include "app/open_model_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/error_box.h"
#include "app/settings_store.h"
#include "app/viewer_messages.h"
#include "archives/entry_reference.h"
#include "core/graphic.h"
#include "core/paths.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "core/version.h"
#include "models/model_factory.h"
#include "scene/model_open.h"
#include "scene/viewer_setup.h"
#include "widgets/message_box.h"
#include "widgets/valid_edit.h"

namespace kestrane {

// A line edit with a "..." button beside it; focus given to the widget goes on to the edit.
TBtnEdit::TBtnEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  Edit = new QLineEdit(this);
  Button = new QToolButton(this);
  Button->setText(QStringLiteral("..."));
  // Tab focus only, so clicking the button does not take focus away from the edit.
  Button->setFocusPolicy(Qt::TabFocus);
  layout->addWidget(Edit, 1);
  layout->addWidget(Button);
  setFocusProxy(Edit);
}
QString TBtnEdit::text() const { return Edit->text(); }
void TBtnEdit::setText(const QString& s) { Edit->setText(s); }

// Turns "desc|patterns|desc|patterns" into Qt's ";;"-joined form. "Quake models
// (*.md2;*.mdl)|*.md2;*.mdl|All (*.*)|*.*" becomes "Quake models (*.md2 *.mdl);;All (*.*)": a
// description that already ends in parentheses loses them, the patterns go in their place, and
// each ';' becomes a space. A last part without a partner is dropped.
QString QtFilter(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(';', ' ');
    if (desc.endsWith(')') && desc.contains('(')) desc = desc.left(desc.lastIndexOf('(')).trimmed();
    out << desc + " (" + patterns + ")";
  }
  return out.join(QStringLiteral(";;"));
}

// Gives one extension per description and pattern pair, taken from the pair's first pattern,
// lower-cased and with its dot: "*.MD2;*.mdl" gives ".md2". A pattern without "*.", such as "*",
// gives an empty string, so the indices stay in line with the filter's entries.
std::vector<std::string> FilterExtensions(const std::string& filter) {
  std::vector<std::string> out;
  const QStringList parts = QString::fromStdString(filter).split('|');
  for (int i = 1; i < parts.size(); i += 2) {
    const QString first = parts[i].split(';').first().trimmed();
    const int star_dot = first.lastIndexOf(QStringLiteral("*."));
    out.push_back(LowerCase(star_dot < 0 ? std::string() : first.mid(star_dot + 1).toStdString()));
  }
  return out;
}

bool IsModelFileName(const std::string& file_name) {
  // Known kinds (ModelKindForFile answering anything other than "model") and composite names both
  // count; the file need not exist.
  return std::string_view(ModelKindForFile(file_name)) != "model" || IsCompositeModelName(file_name);
}

bool ModelNameExists(const std::string& name) {
  std::string container, entry;
  // For an entry reference only the container file is checked, not the entry inside it. A
  // composite name counts as existing with no file behind it.
  if (SplitEntryReference(name, container, entry)) return FileExists(container);
  return FileExists(name) || IsCompositeModelName(name);
}

std::unique_ptr<TModel> ReadModelFile(const std::string& file_name) {
  // Unrecognised names give nullptr without any attempt to open them; the hourglass lasts only for
  // the open.
  if (!IsModelFileName(file_name)) return nullptr;
  THourglass hourglass;
  return OpenModel(file_name);
}

namespace {
QString L(const char* s) { return QString::fromLatin1(s); }
}  // namespace

TOpenMD2Form::TOpenMD2Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OpenMD2Form"));
  setWindowTitle(L(msg::kOpenCaption));
  // A fixed-size dialog with a title bar and a close button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  ModelEdit = new TBtnEdit(this);
  ModelEdit->setObjectName(QStringLiteral("ModelEdit"));
  ModelEdit->Edit->setToolTip(L(msg::kHintModel));
  TextureEdit = new TBtnEdit(this);
  TextureEdit->setObjectName(QStringLiteral("TextureEdit"));
  TextureEdit->Edit->setToolTip(L(msg::kHintTexture));
  MovementBox = new QComboBox(this);
  MovementBox->setObjectName(QStringLiteral("MovementBox"));
  MovementBox->setToolTip(L(msg::kHintMovement));
  AnimStartEdit = new TIntegerEdit(this);
  AnimStartEdit->setObjectName(QStringLiteral("AnimStartEdit"));
  AnimStartEdit->setToolTip(L(msg::kHintStart));
  // The limit of 65535 matches the uint16_t that StoreRecord casts the frames to.
  AnimStartEdit->SetMaxValue(65535);
  AnimEndEdit = new TIntegerEdit(this);
  AnimEndEdit->setObjectName(QStringLiteral("AnimEndEdit"));
  AnimEndEdit->setToolTip(L(msg::kHintEnd));
  AnimEndEdit->SetMaxValue(65535);
  AnimSpeedEdit = new TFloatEdit(this);
  AnimSpeedEdit->setObjectName(QStringLiteral("AnimSpeedEdit"));
  AnimSpeedEdit->setToolTip(L(msg::kHintDuration));
  AnimSpeedEdit->SetMaxValue(65535);
  UseInterpolationCheckBox = new QCheckBox(L(msg::kUseInterpolation), this);
  UseInterpolationCheckBox->setObjectName(QStringLiteral("UseInterpolationCheckBox"));
  UseInterpolationCheckBox->setToolTip(L(msg::kHintInterpolation));
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

  // The message boxes are parented to the dialog and kept for CheckModel and CloseQuery to reuse.
  auto message = [this](const char* name, const char* text, TMbxButtons buttons, TMbxIcon icon) {
    auto* m = new TMessageBox(this);
    m->setObjectName(QString::fromLatin1(name));
    m->Caption = L(msg::kAppTitle);
    m->Text = L(text);
    m->Buttons = buttons;
    m->Icon = icon;
    return m;
  };
  // The texture question is Yes/No, so a model may go without a texture; a missing or unknown
  // model gets only OK.
  NoTextureMessageBox = message("NoTextureMessageBox", msg::kNeedTexture, mbxYesNo, mbxIconQuestion);
  NoModelMessageBox = message("NoModelMessageBox", msg::kNeedModel, mbxOK, mbxIconStop);
  UnknownModelMessageBox = message("UnknownModelMessageBox", msg::kUnknownModel, mbxOK, mbxIconStop);

  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(L(msg::kChooseModel), this));
  top->addWidget(ModelEdit);
  top->addWidget(new QLabel(L(msg::kSelectTexture), this));
  top->addWidget(TextureEdit);
  auto* group = new QGroupBox(L(msg::kMovementGroup), this);
  auto* form = new QFormLayout(group);
  form->addRow(L(msg::kMoves), MovementBox);
  form->addRow(L(msg::kStartingFrame), AnimStartEdit);
  form->addRow(L(msg::kEndingFrame), AnimEndEdit);
  form->addRow(L(msg::kAnimDuration), AnimSpeedEdit);
  top->addWidget(group);
  top->addWidget(UseInterpolationCheckBox);
  top->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  top->addLayout(buttons);
  setFixedSize(325, 320);

  connect(ModelEdit->Button, &QToolButton::clicked, this, [this] { Guarded([this] { ModelBrowseClick(); }); });
  connect(TextureEdit->Button, &QToolButton::clicked, this, [this] { Guarded([this] { TextureBrowseClick(); }); });
  // A model typed in lists its movements with the first one chosen (its
  // frames in the frame edits), as browsing for it does.
  connect(ModelEdit->Edit, &QLineEdit::editingFinished, this, [this] {
    Guarded([this] {
      // listed_model_ is the text FillMovements last listed, so the change is taken before
      // FillMovements overwrites it.
      const bool changed = ModelEdit->text() != listed_model_;
      FillMovements();
      // The first movement is picked only for a changed model whose earlier movement name did not
      // come back; an unchanged model keeps its choice.
      if (changed && MovementBox->currentIndex() < 0 && MovementBox->count() > 0) {
        MovementBox->setCurrentIndex(0);
        MovementChosen();
      }
    });
  });
  connect(MovementBox, &QComboBox::activated, this, [this] { Guarded([this] { MovementChosen(); }); });
  // OK goes through OKBtnClick so that the record is stored before accept reaches done.
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  // Only the dialog's position is kept, below the program's own key.
  AppConfigKey = new TAppConfigKey(this, QStringLiteral("AppConfigKey1"));
  AppConfigKey->SetCompanyName("Orvane");
  AppConfigKey->SetApplicationName("Kestrane");
  AppConfigKey->SetApplicationVersion(KESTRANE_VERSION_SHORT);
  FormRestorer = new TFormRestorer(this, AppConfigKey, frPositionOnly);

  // Start values; ShowOpenModelDialog replaces them with the caller's record.
  TD3DActorInfo start = ViewerActorInfo();
  Guarded([&] {
    LoadRecord(start);
    FormRestorer->FormLoaded();
  });
}

TOpenMD2Form::~TOpenMD2Form() = default;

void TOpenMD2Form::LoadRecord(const TD3DActorInfo& src) {
  // The whole record is kept, so fields that have no widget and that StoreRecord does not set pass
  // through unchanged.
  record_ = src;
  ModelEdit->setText(QString::fromStdString(record_.ModelName));
  AnimStartEdit->SetValue(record_.AnimStart);
  AnimEndEdit->SetValue(record_.AnimEnd);
  AnimSpeedEdit->SetValue(record_.AnimDuration);
  UseInterpolationCheckBox->setChecked(record_.Interpolate);
  // UpdateRate always follows Interpolate and is never edited directly.
  record_.UpdateRate = ViewerUpdateRate(record_.Interpolate);
  TextureEdit->setText(QString::fromStdString(record_.Textures[0]));
  // Called last so the model's movements get listed; this may uncheck interpolation for vrt and x
  // models.
  FillMovements();
}

void TOpenMD2Form::StoreRecord(TD3DActorInfo& dest) {
  // Placement, scale, distances and colour are reset to fixed values on every store, whatever the
  // loaded record held: the model sits at (0, 0, 4), turned by pi about y.
  record_.Id = 0;
  record_.FixedDistance = 100;
  record_.SkinPeriod = 0;
  record_.Position = {0, 0, 4};
  record_.Rotation = {0, 3.1415927f, 0};
  record_.DrawDistance = 1000000;
  record_.AnimateDistance = 10000;
  record_.Scale = 0.1f;
  record_.Color = 0xFFFFFF;
  record_.ModelName = ModelEdit->text().toStdString();
  // Value() may throw when an edit holds no number, as OKBtnClick expects; the fields set above it
  // are already written by then.
  record_.AnimStart = static_cast<uint16_t>(AnimStartEdit->Value());
  record_.AnimEnd = static_cast<uint16_t>(AnimEndEdit->Value());
  record_.AnimDuration = static_cast<float>(AnimSpeedEdit->Value());
  record_.Textures[0] = TextureEdit->text().toStdString();
  record_.Interpolate = UseInterpolationCheckBox->isChecked();
  record_.UpdateRate = ViewerUpdateRate(record_.Interpolate);
  // StoreRecord(record_) is allowed; dest is then record_ itself and this assigns it to itself.
  dest = record_;
}

void TOpenMD2Form::FillMovements() {
  listed_model_ = ModelEdit->text();
  // The chosen movement is remembered by name and chosen again after the refill when the new list
  // has it, compared without case; otherwise nothing is chosen.
  QString remembered = MovementBox->currentIndex() >= 0 ? MovementBox->currentText() : QString();
  MovementBox->clear();
  // Interpolation is enabled again only for md2 models and for models that find their own
  // textures. vrt and x models are also unchecked; other kinds keep their check mark but cannot
  // change it.
  UseInterpolationCheckBox->setEnabled(false);
  const std::string name = ModelEdit->text().toStdString();
  if (!name.empty() && ModelNameExists(name)) {
    // A model that cannot be read leaves the list empty.
    std::unique_ptr<TModel> model = ReadModelFile(name);
    const std::string_view kind = ModelKindForFile(name);
    if (kind == "md2" || ModelFindsOwnTextures(name)) {
      UseInterpolationCheckBox->setEnabled(true);
    } else if (kind == "vrt" || kind == "x") {
      UseInterpolationCheckBox->setChecked(false);
    }
    if (model)
      for (int i = 0; i < model->Movements.Count(); ++i)
        MovementBox->addItem(QString::fromStdString(model->Movements.Name(i)));
  }
  MovementBox->setCurrentIndex(remembered.isEmpty() ? -1 : MovementBox->findText(remembered, Qt::MatchFixedString));
}

QStringList TOpenMD2Form::MovementNames() const {
  QStringList names;
  for (int i = 0; i < MovementBox->count(); ++i) names << MovementBox->itemText(i);
  return names;
}

int TOpenMD2Form::SelectedMovement() const { return MovementBox->currentIndex(); }

void TOpenMD2Form::ModelBrowseClick() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ModelOpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(QtFilter(msg::kModelFilter).split(QStringLiteral(";;")) +
                        QtFilter(msg::kModelFilterMore).split(QStringLiteral(";;")));
  dialog.selectNameFilter(QtFilter(msg::kModelFilter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!ModelEdit->text().isEmpty()) dialog.selectFile(ModelEdit->text());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ModelEdit->setText(dialog.selectedFiles().first());
  FillMovements();
  if (MovementBox->count() > 0) {
    MovementBox->setCurrentIndex(0);
    MovementChosen();
  }
}

void TOpenMD2Form::TextureBrowseClick() {
  // A remembered texture that is no longer a file is forgotten, so the dialog does not open at it.
  if (!last_texture_.isEmpty() && !QFileInfo(last_texture_).isFile()) last_texture_.clear();
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("TextureOpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilter(QtFilter(TPicture::GraphicFilter()));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!last_texture_.isEmpty()) dialog.selectFile(last_texture_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  last_texture_ = dialog.selectedFiles().first();
  TextureEdit->setText(last_texture_);
  // Written into the record at once, so CloseQuery sees the texture even before StoreRecord runs.
  record_.Textures[0] = last_texture_.toStdString();
}

void TOpenMD2Form::MovementChosen() {
  // Reads the model again to find the movement; any failure leaves the frame edits as they were.
  if (MovementBox->currentIndex() < 0) return;
  const std::string name = ModelEdit->text().toStdString();
  if (name.empty() || !ModelNameExists(name)) return;
  std::unique_ptr<TModel> model = ReadModelFile(name);
  if (!model) return;
  // The movement is found by name, not by its list index.
  int i = model->Movements.IndexOf(MovementBox->currentText().toStdString());
  if (i < 0) return;
  AnimStartEdit->SetValue(model->MovementStartFrame(i));
  AnimEndEdit->SetValue(model->MovementEndFrame(i));
}

void TOpenMD2Form::OKBtnClick() {
  try {
    // Storing before accept lets CloseQuery, run from done, check the texture typed into the edit.
    StoreRecord(record_);
  } catch (const std::exception& e) {
    // A number edit holds no number: the Open command ends with the message.
    ShowException(e);
    // Closing as Rejected skips CloseQuery, and the dialog closes.
    QDialog::done(QDialog::Rejected);
    return;
  }
  // ok_pressed_ is true only while accept runs.
  ok_pressed_ = true;
  accept();
  ok_pressed_ = false;
}

bool TOpenMD2Form::CheckModel() {
  const std::string name = ModelEdit->text().toStdString();
  // A missing model is reported before an unknown kind; either one keeps the dialog open.
  if (name.empty() || !ModelNameExists(name)) {
    NoModelMessageBox->Execute();
    return false;
  }
  if (!IsModelFileName(name)) {
    UnknownModelMessageBox->Execute();
    return false;
  }
  return true;
}

bool TOpenMD2Form::CloseQuery() {
  if (!CheckModel()) return false;
  if (!record_.Textures[0].empty()) return true;
  // With no texture the user decides: Yes closes without one.
  return NoTextureMessageBox->Execute() == IDYES;
}

void TOpenMD2Form::done(int result) {
  // Only an accept is checked. A failed check returns without closing, so the dialog stays up for
  // correction, while Cancel, Escape and the close button close at once.
  if (result == QDialog::Accepted && !CloseQuery()) return;
  Guarded([this] { FormRestorer->SaveBounds(); });
  try {
    // The record is stored again on every close, cancel included.
    StoreRecord(record_);
  } catch (const std::exception&) {
    // Only a cancelled dialog gets here with a bad number; its record is dropped anyway.
  }
  QDialog::done(result);
}

bool ShowOpenModelDialog(TD3DActorInfo& record, QStringList& names, int& index, QWidget* parent) {
  TOpenMD2Form dialog(parent);
  dialog.LoadRecord(record);
  // On cancel, record, names and index are left untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.StoreRecord(record);
  names = dialog.MovementNames();
  // -1 when no movement is chosen.
  index = dialog.SelectedMovement();
  return true;
}

}  // namespace kestrane
