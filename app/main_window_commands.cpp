// The viewer's commands: Open (the dialog, or a model named directly) and
// the movement selector with its previous and next buttons, the scene built
// from the actor and floor records, Save As, Copy, the floor switch, and the
// help menu's home page, mailbox, Quick Info and About.
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QUrl>
#include <algorithm>
#include <string>
#include <string_view>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/open_archive_model_dialog.h"
#include "app/open_model_dialog.h"
#include "app/quick_info.h"
#include "app/recent_models.h"
#include "app/settings_store.h"
#include "app/thread_component.h"
#include "app/viewer_messages.h"
#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "core/version.h"
#include "models/model_factory.h"
#include "models/skin_lookup.h"
#include "scene/model_open.h"
#include "scene/viewer_setup.h"
#include "widgets/about_dialog.h"
#include "widgets/message_box.h"

namespace kestrane {

namespace {

QString L(const char* s) { return QString::fromLatin1(s); }

// The home page and the contact mailbox are settings; these are their values
// until someone stores others.
constexpr const char* kDefaultHomePage = "https://kestrane.example.org/";
constexpr const char* kDefaultContactUser = "kestrane";
constexpr const char* kDefaultContactDomain = "example.org";
constexpr const char* kCopyright = "Copyright (C) Orvane. All rights reserved.";

// Reads the model a record names and checks it before anything shown is taken
// down: a file that cannot be shown raises its message with the file and the
// reason, and the window keeps the model, title and status it had.
void CheckModelFile(const std::string& name) {
  std::unique_ptr<TModel> model;
  try {
    model = ReadModelFile(name);
  } catch (...) {
    RethrowForFile(name);
  }
  if (!model) throw EOpenFailed(ModelErrorText(kModelErrorLoad), name, "no model reader for this file name");
  if (model->ErrorCode != 0) throw EOpenFailed(ModelErrorText(model->ErrorCode), name, model->ErrorReason);
}

}  // namespace

void BackupFile(const std::string& name) {
  std::string ext = ExtractFileExt(name);
  if (ext.size() < 2) return;
  std::string backup_ext = "." + std::string("~") + ext.substr(1);
  if (!FileExists(name) || SameText(ext, backup_ext)) return;
  std::string backup = ChangeFileExt(name, backup_ext);
  TFileStream source(name, fmOpenRead | fmShareDenyWrite);
  TFileStream dest(backup, fmCreate);
  dest.CopyFrom(source, 0);
}

void TDXViewerForm::SetUpCommandDialogs() {
  FileTypeMessageBox = new TMessageBox(this);
  FileTypeMessageBox->setObjectName(QStringLiteral("FileTypeMessageBox"));
  FileTypeMessageBox->Caption = L(msg::kAppTitle);
  FileTypeMessageBox->Text = L(msg::kCannotDetermineType);
  FileTypeMessageBox->Buttons = mbxOK;
  FileTypeMessageBox->Icon = mbxIconStop;
  ClipboardErrorMessageBox = new TMessageBox(this);
  ClipboardErrorMessageBox->setObjectName(QStringLiteral("ClipboardErrorMessageBox"));
  ClipboardErrorMessageBox->Caption = L(msg::kAppTitle);
  ClipboardErrorMessageBox->Text = L(msg::kEmptyClipboard);
  ClipboardErrorMessageBox->Buttons = mbxOK;
  ClipboardErrorMessageBox->Icon = mbxIconError;
  ClipboardErrorMessageBox->Modality = mbxTaskModal;
  AboutDialog = new TAboutDialog(this);
  AboutDialog->ProductName = L(msg::kAppTitle);
  AboutDialog->Version = QStringLiteral("Version " KESTRANE_VERSION_SHORT);
  AboutDialog->Comments = QStringLiteral("Kestrane for Linux");
  AboutDialog->Copyright = L(kCopyright);
}

// ---- open flow

void TDXViewerForm::OpenClick() {
  QStringList names;
  int index = -1;
  TD3DActorInfo record = ActorInfo;
  if (!ShowOpenModelDialog(record, names, index, this)) return;
  CheckModelFile(record.ModelName);
  ActorInfo = record;
  MovementBoxAction->setVisible(false);
  PrevMap->setVisible(false);
  NextMap->setVisible(false);
  // The dialog has asked about an empty texture: the answer was Yes.
  ShowOpenedModel(names, index);
}

void TDXViewerForm::OpenArchiveClick() {
  QString file;
  if (ChooseModelArchive(this, file)) OpenModelArchive(file);
}

void TDXViewerForm::OpenModelArchive(const QString& file) {
  QString reference;
  if (ChooseArchiveModel(this, file, reference)) OpenModelDirect(reference, QString());
}

void TDXViewerForm::ShowOpenedModel(const QStringList& names, int index) {
  MovementBox->clear();
  skin_found_ = false;
  if (ActorInfo.Textures[0].empty()) LookForSkin();
  TakeMovements(names, index);
  RecentModels->Add(ActorInfo.ModelName, ActorInfo.Textures[0]);
  FillRecentMenu();
}

void TDXViewerForm::LookForSkin() {
  // MDL, MD3, players and models in archives bring their own textures.
  const std::string found =
      ModelFindsOwnTextures(ActorInfo.ModelName) ? std::string() : FindModelSkin(ActorInfo.ModelName);
  ActorInfo.Textures[0] = found;
  skin_found_ = !found.empty();
}

void TDXViewerForm::TakeMovements(const QStringList& names, int index) {
  MovementBoxAction->setVisible(true);
  PrevMap->setVisible(true);
  NextMap->setVisible(true);
  MovementBox->addItems(names);
  MovementBox->setCurrentIndex(index);
  ApplyMovement();
  MovementBox->setEnabled(MovementBox->count() > 0);
  const int i = MovementBox->currentIndex();
  PrevMap->setEnabled(MovementBox->isEnabled() && i > 0);
  NextMap->setEnabled(MovementBox->isEnabled() && (i < 0 || MovementBox->count() - 1 != i));
  RebuildScene();
  ResetPosition();
}

void TDXViewerForm::OpenModelDirect(const QString& model, const QString& skin) {
  // As if the open dialog had been confirmed on the default record with these files.
  TOpenMD2Form dialog(this);
  dialog.LoadRecord(ViewerActorInfo());
  dialog.ModelEdit->setText(model);
  dialog.FillMovements();
  // The first movement is chosen as browsing for the model chooses it: its
  // frame range goes into the frame edits, so the duration stays one pass.
  if (dialog.MovementBox->count() > 0) {
    dialog.MovementBox->setCurrentIndex(0);
    dialog.MovementChosen();
  }
  dialog.TextureEdit->setText(skin);
  // The dialog's own checks of the model; a missing skin is the user's choice here.
  if (!dialog.CheckModel()) return;
  CheckModelFile(dialog.ModelEdit->text().toStdString());
  dialog.StoreRecord(ActorInfo);
  const QStringList names = dialog.MovementNames();
  ShowOpenedModel(names, dialog.SelectedMovement());
}

void TDXViewerForm::MovementBoxChange() {
  ApplyMovement();
  RebuildScene();
  FocusDisplay();
}

void TDXViewerForm::PrevMapClick() {
  if (shown_kind_ == TShownKind::Map) {
    if (shown_map_index_ > 0) OpenSceneDirect(shown_wad_, shown_wad_maps_[shown_map_index_ - 1]);
    return;
  }
  int i = MovementBox->currentIndex();
  if (i <= 0) return;
  MovementBox->setCurrentIndex(i - 1);
  PrevMap->setEnabled(i - 1 > 0);
  NextMap->setEnabled(true);
  MovementBox->setEnabled(true);
  ApplyMovement();
  RebuildScene();
}

void TDXViewerForm::NextMapClick() {
  if (shown_kind_ == TShownKind::Map) {
    if (shown_map_index_ >= 0 && shown_map_index_ + 1 < shown_wad_maps_.size())
      OpenSceneDirect(shown_wad_, shown_wad_maps_[shown_map_index_ + 1]);
    return;
  }
  int i = MovementBox->currentIndex();
  if (i >= MovementBox->count() - 1) return;
  MovementBox->setCurrentIndex(i + 1);
  PrevMap->setEnabled(true);
  NextMap->setEnabled(i + 1 < MovementBox->count() - 1);
  MovementBox->setEnabled(true);
  ApplyMovement();
  RebuildScene();
}

void TDXViewerForm::ResetPosition() {
  // A map's camera starts where its first player does; models and scene files at the origin.
  const D3DVECTOR start = shown_kind_ == TShownKind::Map ? start_view_.position : D3DVECTOR{0, 0, 0};
  Scene->InitPosition(start);
  if (!VectorEqual(Scene->Position, start)) {
    // InitPosition passes over the position before the present one: after a
    // single step away from the start, Reset would stay where it is.
    Scene->PrevPosition = Scene->Position;
    Scene->InitPosition(start);
  }
  Scene->InitRotation(shown_kind_ == TShownKind::Map ? start_view_.rotation : D3DVECTOR{0, 0, 0});
  if (view_zoom_ != 1) SetViewZoom(1);  // the view Fit narrowed
  UpdateMapStatus(true);
  DXDraw->RequestFrame();  // an idle view shows the start at once
}

void TDXViewerForm::FocusDisplay() {
  if (!isVisible()) return;
  DXDraw->setFocus();
}

void TDXViewerForm::ApplyMovement() {
  if (MovementBox->currentIndex() < 0 || ActorInfo.ModelName.empty() || !ModelNameExists(ActorInfo.ModelName)) return;
  // The movements of MD2, MDL, MD3 and players carry frame ranges; a VRT's
  // or an X file's single movement is the whole model.
  const std::string_view kind = ModelKindForFile(ActorInfo.ModelName);
  if (kind != "md2" && !ModelFindsOwnTextures(ActorInfo.ModelName)) return;
  std::unique_ptr<TModel> model = ReadModelFile(ActorInfo.ModelName);
  if (!model) return;
  int i = model->Movements.IndexOf(MovementBox->currentText().toStdString());
  if (i < 0) return;
  SetMovementRange(ActorInfo, model->MovementStartFrame(i), model->MovementEndFrame(i));
}

void TDXViewerForm::RebuildScene() {
  if (loading_) return;
  BackToModelScene();
  THourglass hourglass;
  Busy = true;
  const bool was_enabled = DrawThread->Enabled();
  DrawThread->SetEnabled(false);
  FrameLock.lock();
  const TScopeGuard restore{[this, was_enabled] {
    Busy = false;
    DrawThread->SetEnabled(was_enabled);
    FrameLock.unlock();
    // Also after an error: the playback bar and the pacers follow what was built.
    UpdatePlaybackView();
    UpdatePacing();
  }};
  // Textures the scene frees belong to the display's context.
  if (DXDraw->context()) DXDraw->makeCurrent();
  Scene->ClearScene();
  FloorObject = nullptr;
  ActorObject = nullptr;
  SkinPanel->clear();
  TD3DObject* object = nullptr;
  QString skin_problem;
  try {
    object = Scene->AddObject(ActorInfo);
  } catch (const std::exception& e) {
    // A skin that cannot be read must not cost the model: build it again
    // without; if the model was at fault, that raises its own error.
    if (ActorInfo.Textures[0].empty()) throw;
    TD3DActorInfo bare = ActorInfo;
    bare.Textures[0].clear();
    Scene->ClearScene();
    object = Scene->AddObject(bare);
    skin_problem = QString::fromStdString(e.what());
  }
  if (auto* actor = dynamic_cast<TD3DActor*>(object)) {
    ActorObject = actor;
    // No skin: a grey shaded by the model's faces rather than a white silhouette.
    if (!actor->TexturePairs[0]) {
      actor->ShadeUntextured = true;
      actor->PoseDirty = true;
    }
    if (actor->Model) {
      const float hf = ViewerFloorHeight(*actor->Model, actor->Current.Scale);
      FloorInfo.Corner0.y = FloorInfo.Corner1.y = FloorInfo.Corner2.y = FloorInfo.Corner3.y = hf;
    }
    FloorObject = Scene->AddObject(FloorInfo);
    // The floor switch holds from the first frame: an idle view runs no camera update.
    FloorObject->SetHidden(!ViewFloorItem->isChecked());
  }
  SetSkinStatus(skin_problem);
  setWindowTitle(QString::fromStdString(Format(msg::kCaptionFmt, ActorInfo.ModelName.c_str())));
  FocusDisplay();
  // A new actor plays its movement from the first frame (paused or not).
  Playback.Restart(Scene->SceneTime());
  playback_dirty_ = true;
  UpdatePlaybackView();
  UpdatePacing();
  DXDraw->RequestFrame();
}

// ---- picture and help commands

bool TDXViewerForm::SaveViewAs(QString name, int filter_index) {
  THourglass hourglass;
  std::string file = name.toStdString();
  // The formats offered are the Save As filter's entries, in order; the
  // picture registry makes the writer.
  const std::vector<std::string> offered = FilterExtensions(msg::kSaveFilter);
  if (ExtractFileExt(ExtractFileName(file)).empty()) {
    if (filter_index < 1 || filter_index > static_cast<int>(offered.size())) {
      FileTypeMessageBox->Execute();
      return false;
    }
    file += offered[filter_index - 1];
  }
  const std::string ext = LowerCase(ExtractFileExt(file));
  std::unique_ptr<TGraphic> picture;
  if (std::any_of(offered.begin(), offered.end(), [&](const std::string& e) { return SameText(e, ext); }))
    picture = TPicture::CreateWriter(ext);
  if (!picture) {
    FileTypeMessageBox->Execute();
    return false;
  }
  TBitmap surface;
  const int w = DXDraw->width(), h = DXDraw->height();
  if (w > 0 && h > 0 && DXDraw->CopySurface(surface)) {
    picture->Assign(surface);
  } else {
    picture->SetWidth(w);
    picture->SetHeight(h);
  }
  BackupFile(file);
  picture->SaveToFile(file);
  return true;
}

void TDXViewerForm::SaveAsClick() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QtFilter(msg::kSaveFilter));
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.selectFile(QString());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QStringList filters = dialog.nameFilters();
  const int filter_index = filters.indexOf(dialog.selectedNameFilter()) + 1;
  // The name as typed (Qt's dialog adds no extension by itself here).
  SaveViewAs(dialog.selectedFiles().first(), filter_index);
}

void TDXViewerForm::CopyClick() {
  const int w = DXDraw->width(), h = DXDraw->height();
  if (w * h == 0) {
    ClipboardErrorMessageBox->Execute();
    return;
  }
  TBitmap bitmap;
  if (!DXDraw->CopySurface(bitmap)) return;
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.ScanLine(y);
    uchar* dst = image.scanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      dst[x * 3 + 0] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3 + 0];
    }
  }
  QGuiApplication::clipboard()->setImage(image);
}

void TDXViewerForm::ViewFloorClick() {
  // The check mark has toggled; the floor follows at once (each camera update
  // applies it too) and the setting is stored when the window goes.
  if (FloorObject) FloorObject->SetHidden(!ViewFloorItem->isChecked());
  DXDraw->RequestFrame();
}

QString TDXViewerForm::HomePageAddress() {
  std::string v;
  try {
    v = HomePage->GetValue().AsString();
  } catch (const std::exception&) {
  }
  return QString::fromStdString(v.empty() ? kDefaultHomePage : v);
}

QString TDXViewerForm::ContactAddress() {
  std::string user, domain;
  try {
    user = ContactUser->GetValue().AsString();
    domain = ContactDomain->GetValue().AsString();
  } catch (const std::exception&) {
  }
  if (user.empty()) user = kDefaultContactUser;
  if (domain.empty()) domain = kDefaultContactDomain;
  return QString::fromStdString(
      Format(msg::kMailtoFmt, "mailto", user.c_str(), domain.c_str(), "subject", msg::kAppTitle));
}

void TDXViewerForm::HomepageClick() { QDesktopServices::openUrl(QUrl(HomePageAddress())); }

void TDXViewerForm::ContactMeClick() { QDesktopServices::openUrl(QUrl(ContactAddress())); }

void TDXViewerForm::QuickInfoClick() {
  TQuickInfoForm form(HomePageAddress(), this);
  form.exec();
}

void TDXViewerForm::AboutClick() { AboutDialog->Execute(); }

}  // namespace kestrane
