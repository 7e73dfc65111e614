#pragma once
// TOpenMD2Form: the modal dialog the Open command edits the actor record
// with: model and skin files, the model's movements, the frame range, the
// duration of one pass and the interpolation switch. It reads the model file
// itself to list the movements and never touches the scene.
#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "scene/actor.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestrane {

class TAppConfigKey;
class TFloatEdit;
class TFormRestorer;
class TIntegerEdit;
class TMessageBox;
class TModel;

// An edit with a browse button beside it.
class TBtnEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TBtnEdit(QWidget* parent = nullptr);
  QLineEdit* Edit;
  QToolButton* Button;
  QString text() const;
  void setText(const QString& s);
};

// Converts a "Description|*.ext|..." filter into Qt's "Description (*.ext);;..." form.
QString QtFilter(const std::string& filter);
// The extensions of a filter's entries, one per entry in order, with the dot
// and in lower case: "Bitmaps (*.bmp)|*.bmp|PNG Image (*.png)|*.png" gives
// ".bmp", ".png" (an entry of several patterns gives its first).
std::vector<std::string> FilterExtensions(const std::string& filter);

// Whether the model factory has a reader for the name's extension (".md2",
// ".vrt", ".x", without regard to case: models/model_factory.h).
bool IsModelFileName(const std::string& file_name);
// Whether the model a name stands for is there: a file, a player folder, or
// an entry reference whose archive exists (the entry is checked on opening).
bool ModelNameExists(const std::string& name);
// The model a file holds, made by the model factory; null for a name no
// reader takes (the file is not opened). Raises EFOpenError when the file
// cannot be opened.
std::unique_ptr<TModel> ReadModelFile(const std::string& file_name);

class TOpenMD2Form : public QDialog {
  Q_OBJECT
 public:
  explicit TOpenMD2Form(QWidget* parent = nullptr);
  ~TOpenMD2Form() override;

  void LoadRecord(const TD3DActorInfo& src);
  void StoreRecord(TD3DActorInfo& dest);
  void FillMovements();
  QStringList MovementNames() const;
  int SelectedMovement() const;
  const TD3DActorInfo& Record() const { return record_; }

  TBtnEdit *ModelEdit, *TextureEdit;
  QComboBox* MovementBox;
  TIntegerEdit *AnimStartEdit, *AnimEndEdit;
  TFloatEdit* AnimSpeedEdit;
  QCheckBox* UseInterpolationCheckBox;
  QPushButton *OKBtn, *CancelBtn;
  TMessageBox *NoTextureMessageBox, *NoModelMessageBox, *UnknownModelMessageBox;
  TAppConfigKey* AppConfigKey;
  TFormRestorer* FormRestorer;

  void done(int result) override;
  // The close check's model tests: NoModelMessageBox for a missing model file,
  // UnknownModelMessageBox for an unknown kind; true when the model may be opened.
  bool CheckModel();
  // A movement chosen in the list: its first and last frame go into the frame edits.
  void MovementChosen();

 private:
  void ModelBrowseClick();
  void TextureBrowseClick();
  void OKBtnClick();
  bool CloseQuery();

  TD3DActorInfo record_;
  QString last_texture_;  // the picture dialog's remembered file
  QString listed_model_;  // the model whose movements the list holds
  bool ok_pressed_ = false;
};

// Runs the dialog on record. True when the user confirmed: record then holds
// the dialog's values, names the model's movements and index the chosen one
// (-1 for none). False leaves record untouched.
bool ShowOpenModelDialog(TD3DActorInfo& record, QStringList& names, int& index, QWidget* parent = nullptr);

}  // namespace kestrane
