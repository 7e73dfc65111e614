// The main window's controls beyond its menus' first set: the playback bar
// and keys on the actor's clock, the mouse, Fit model to view, File > Recent,
// dropped files and the skin and playback panels of the status bar.
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/open_archive_model_dialog.h"
#include "app/open_scene_dialog.h"
#include "app/recent_models.h"
#include "app/settings_store.h"
#include "app/status_label.h"
#include "app/viewer_input.h"
#include "app/viewer_messages.h"
#include "archives/entry_reference.h"
#include "core/graphic.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "core/tr.h"
#include "models/model.h"
#include "scene/viewer_setup.h"

namespace kestrane {

namespace {

// Mouse rates: radians turned and units slid per pixel dragged, units walked per wheel notch.
constexpr double kTurnPerPixel = 0.005;
constexpr double kSlidePerPixel = 0.02;
constexpr double kWalkPerNotch = 0.5;

bool IsModelFile(const QString& f) {
  const QString ext = QFileInfo(f).suffix().toLower();
  return ext == QLatin1String("md2") || ext == QLatin1String("mdl") || ext == QLatin1String("md3") ||
         ext == QLatin1String("vrt") || ext == QLatin1String("x");
}

bool IsPictureFile(const QString& f) {
  const QString ext = QFileInfo(f).suffix();
  return !ext.isEmpty() && TPicture::FindFileFormat(ext.toStdString()).has_value();
}

QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) files << u.toLocalFile();
  return files;
}

QString FileNameOf(const std::string& path) { return QString::fromStdString(ExtractFileName(path)); }

// Whether a skin's picture ends before its data does (a lenient reader then
// keeps what was there; the scene uses it so).
bool SkinIncomplete(const std::string& skin) {
  try {
    TPicture picture;
    picture.LoadFromFile(ResolvePath(skin));
    return picture.Graphic() && picture.Graphic()->Incomplete();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TDXViewerForm::SetUpControls() {
  SetUpPlaybackBar();
  SetUpEmptyHint();
  SetUpStatusPanels();
  SetUpPlaybackKeys();
  SetUpFitToView();
  SetUpRecentMenu();
  setAcceptDrops(true);
  UpdatePlaybackView();
}

// The display over the playback bar (shown with a model).
void TDXViewerForm::SetUpPlaybackBar() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("CentralArea"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(DXDraw, 1);
  PlaybackBar = new QWidget(central);
  PlaybackBar->setObjectName(QStringLiteral("PlaybackBar"));
  PlaybackBar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(PlaybackBar);
  row->setContentsMargins(4, 2, 4, 2);
  PlayButton = new QToolButton(PlaybackBar);
  PlayButton->setObjectName(QStringLiteral("PlayButton"));
  PlayButton->setFocusPolicy(Qt::NoFocus);
  PlayButton->setAutoRaise(true);
  FrameSlider = new QSlider(Qt::Horizontal, PlaybackBar);
  FrameSlider->setObjectName(QStringLiteral("FrameSlider"));
  FrameSlider->setFocusPolicy(Qt::NoFocus);  // the arrow keys walk the camera
  FrameSlider->setToolTip(QStringLiteral("Frame of the movement: drag to scrub"));
  FrameSlider->setStatusTip(QStringLiteral("Frame of the movement: drag to scrub"));
  row->addWidget(PlayButton);
  row->addWidget(FrameSlider, 1);
  column->addWidget(PlaybackBar);
  setCentralWidget(central);
  PlaybackBar->hide();
  connect(PlayButton, &QToolButton::clicked, this, [this] { TogglePause(); });
  connect(FrameSlider, &QSlider::valueChanged, this, [this](int v) {
    if (FrameSlider->isSliderDown() || FrameSlider->property("user").toBool()) SeekFrame(v);
  });
  // A click on the groove pages the slider: that is the user's too.
  connect(FrameSlider, &QSlider::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderMove) return;
    FrameSlider->setProperty("user", true);
    QMetaObject::invokeMethod(
        this, [this] { FrameSlider->setProperty("user", false); }, Qt::QueuedConnection);
  });
  // The animation holds while the slider is held, and plays on (unless it
  // was paused) from where the slider is let go.
  connect(FrameSlider, &QSlider::sliderPressed, this, [this] {
    resume_after_scrub_ = !Playback.Paused();
    Playback.SetPaused(true, Scene->SceneTime());
    UpdatePacing();
  });
  connect(FrameSlider, &QSlider::sliderReleased, this, [this] {
    SeekFrame(FrameSlider->value());
    if (resume_after_scrub_) Playback.SetPaused(false, Scene->SceneTime());
    resume_after_scrub_ = false;
    UpdatePlaybackView();
    UpdatePacing();
  });
}

// Over the display while nothing is open. A native window of its own, so
// that it sits above the GL window (the display's own native window).
void TDXViewerForm::SetUpEmptyHint() {
  EmptyHint = new QLabel(QString::fromUtf8(Tr(msg::kEmptyHint)), DXDraw);
  EmptyHint->setObjectName(QStringLiteral("EmptyHint"));
  EmptyHint->setAttribute(Qt::WA_NativeWindow);
  EmptyHint->setAlignment(Qt::AlignCenter);
  EmptyHint->setWordWrap(true);
  EmptyHint->setMargin(12);
  EmptyHint->setStyleSheet(QStringLiteral("QLabel { background: black; color: #b4b4b4; }"));
  DXDraw->installEventFilter(this);
}

// The status bar: the hint panel, what became of the skin, and the playback.
void TDXViewerForm::SetUpStatusPanels() {
  SkinPanel = new TStatusLabel(this);
  SkinPanel->setObjectName(QStringLiteral("SkinPanel"));
  statusBar()->addWidget(SkinPanel, 3);
  PlaybackPanel = new QLabel(this);
  PlaybackPanel->setObjectName(QStringLiteral("PlaybackPanel"));
  statusBar()->addPermanentWidget(PlaybackPanel);
}

// Playback keys. They act whenever the window is active, whichever of its
// controls has the focus (a text field keeps the keys it types: it claims
// them before any shortcut); the GL window, outside the widgets' shortcut
// map, runs them by hand (main_window.cpp).
void TDXViewerForm::SetUpPlaybackKeys() {
  auto window_action = [this](const char* name, const QString& text, const QString& hint, QKeySequence key,
                              std::function<void()> run) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setStatusTip(hint);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, [this, run] {
      if (!loading_) Guarded(run);
    });
    return a;
  };
  PauseAction = window_action("PauseAction", QStringLiteral("Pause"), QStringLiteral("Pause or resume the animation"),
                              QKeySequence(Qt::Key_Space), [this] { TogglePause(); });
  StepBackAction =
      window_action("StepBackAction", QStringLiteral("Previous frame"), QStringLiteral("One frame back (pauses)"),
                    QKeySequence(Qt::Key_Comma), [this] { StepFrame(-1); });
  StepForwardAction =
      window_action("StepForwardAction", QStringLiteral("Next frame"), QStringLiteral("One frame forward (pauses)"),
                    QKeySequence(Qt::Key_Period), [this] { StepFrame(1); });
  SlowerAction = window_action("SlowerAction", QStringLiteral("Slower"), QStringLiteral("Play slower (down to x0.25)"),
                               QKeySequence(Qt::Key_BracketLeft), [this] { ChangeSpeed(-1); });
  FasterAction = window_action("FasterAction", QStringLiteral("Faster"), QStringLiteral("Play faster (up to x4)"),
                               QKeySequence(Qt::Key_BracketRight), [this] { ChangeSpeed(1); });
  PlayButton->setDefaultAction(PauseAction);
}

// View > Fit model to view.
void TDXViewerForm::SetUpFitToView() {
  QMenu* view = menuBar()->actions().at(2)->menu();
  FitToViewItem = new QAction(QStringLiteral("Fi&t model to view"), this);
  FitToViewItem->setObjectName(QStringLiteral("FitToViewItem"));
  FitToViewItem->setStatusTip(QStringLiteral("Place the camera so that the model fills the view"));
  FitToViewItem->setShortcut(QKeySequence(Qt::Key_Home));
  view->addAction(FitToViewItem);
  connect(FitToViewItem, &QAction::triggered, this, [this] {
    if (!loading_) Guarded([this] { FitModelToView(); });
  });
}

// File > Recent, below Open.
void TDXViewerForm::SetUpRecentMenu() {
  QMenu* file = menuBar()->actions().at(0)->menu();
  RecentMenu = new QMenu(QStringLiteral("&Recent"), this);
  RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
  RecentMenu->menuAction()->setStatusTip(QStringLiteral("Open a model opened lately"));
  file->insertMenu(SaveAsItem, RecentMenu);
  connect(RecentMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { FillRecentMenu(); }); });
  RecentModels = new TRecentModels(this, FormRestorer);
  Guarded([this] {
    RecentModels->Load();
    FillRecentMenu();
  });
}

// ---- playback

void TDXViewerForm::TogglePause() {
  if (!Scene) return;
  Playback.SetPaused(!Playback.Paused(), Scene->SceneTime());
  playback_dirty_ = true;
  UpdatePlaybackView();
  UpdatePacing();
  DXDraw->RequestFrame();
}

void TDXViewerForm::ChangeSpeed(int step) {
  if (!Scene) return;
  Playback.ChangeSpeed(step, Scene->SceneTime());
  UpdatePlaybackView();
}

void TDXViewerForm::SeekFrame(int frame) {
  if (!ActorObject) return;
  const TD3DActorInfo& c = ActorObject->Current;
  if (c.AnimStart > c.AnimEnd) return;
  const int count = c.AnimEnd - c.AnimStart + 1;
  const int i = std::clamp(frame - static_cast<int>(c.AnimStart), 0, count - 1);
  const double now = Scene->SceneTime();
  Playback.Seek(FrameStartTime(i, count, c.AnimDuration), now);
  // The actor reads the new time at once, not only at the next frame.
  ActorObject->Time = now;
  ActorObject->AnimStartTime = now - Playback.At(now);
  playback_dirty_ = true;
  UpdatePlaybackView();
  DXDraw->RequestFrame();
}

void TDXViewerForm::StepFrame(int step) {
  if (!ActorObject) return;
  const TD3DActorInfo& c = ActorObject->Current;
  if (c.AnimStart > c.AnimEnd) return;
  const double now = Scene->SceneTime();
  if (!Playback.Paused()) {
    Playback.SetPaused(true, now);
    UpdatePacing();
  }
  ActorObject->Time = now;
  ActorObject->AnimStartTime = now - Playback.At(now);
  const int count = c.AnimEnd - c.AnimStart + 1;
  const int i = ((ActorObject->CurrentFrame() - c.AnimStart + step) % count + count) % count;
  SeekFrame(c.AnimStart + i);
}

QString TDXViewerForm::PlaybackText() const {
  if (!ActorObject) return {};
  const TD3DActorInfo& c = ActorObject->Current;
  const QString movement = MovementBox->currentIndex() >= 0 ? MovementBox->currentText() : QStringLiteral("frames");
  QString text = QStringLiteral("%1  frame %2 (%3-%4)  x%5")
                     .arg(movement)
                     .arg(ActorObject->CurrentFrame())
                     .arg(c.AnimStart)
                     .arg(c.AnimEnd)
                     .arg(Playback.Speed());
  if (Playback.Paused()) text += QStringLiteral("  paused");
  return text;
}

void TDXViewerForm::UpdatePlaybackView() {
  if (!DXDraw->FullScreen) PlaybackBar->setVisible(ActorObject != nullptr);
  const bool empty = !DXDraw->FullScreen && !loading_ && (!Scene || Scene->Objects.Count() == 0);
  if (EmptyHint->isVisible() != empty) {
    EmptyHint->setGeometry(DXDraw->rect());
    EmptyHint->setVisible(empty);
    if (empty) EmptyHint->raise();
  }
  if (shown_paused_ != static_cast<int>(Playback.Paused())) {
    // Only on a change: a button given its icon again repaints.
    shown_paused_ = Playback.Paused();
    PauseAction->setIcon(style()->standardIcon(Playback.Paused() ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    PauseAction->setText(Playback.Paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    PauseAction->setToolTip(PauseAction->text() + QStringLiteral(" (Space)"));
  }
  if (!ActorObject) {
    PlaybackPanel->clear();
    PlaybackPanel->setMinimumWidth(0);
    shown_playback_.clear();
    return;
  }
  const TD3DActorInfo& c = ActorObject->Current;
  const int lo = std::min(c.AnimStart, c.AnimEnd), hi = std::max(c.AnimStart, c.AnimEnd);
  FrameSlider->setEnabled(c.AnimStart < c.AnimEnd);
  // Only what changed is set: a label or slider set anew repaints its part of
  // the window, every frame.
  if (FrameSlider->minimum() != lo || FrameSlider->maximum() != hi) {
    const QSignalBlocker block(FrameSlider);
    FrameSlider->setRange(lo, hi);
  }
  const int frame = ActorObject->CurrentFrame();
  if (!FrameSlider->isSliderDown() && FrameSlider->value() != frame) {
    const QSignalBlocker block(FrameSlider);
    FrameSlider->setValue(frame);
  }
  const QString text = PlaybackText();
  if (text != shown_playback_) {
    shown_playback_ = text;
    // The panel only grows, so that a new frame number does not move the
    // status bar's other panels (and repaint them).
    const int width = PlaybackPanel->fontMetrics().horizontalAdvance(text) + 8;
    if (width > PlaybackPanel->minimumWidth()) PlaybackPanel->setMinimumWidth(width);
    PlaybackPanel->setText(text);
  }
}

// ---- skin

void TDXViewerForm::SetSkinStatus(const QString& problem) {
  const std::string& skin = ActorInfo.Textures[0];
  QString text;
  if (skin.empty()) {
    text = QStringLiteral("No skin: none given and none found beside the model");
  } else if (!problem.isEmpty()) {
    text = QStringLiteral("Skin %1 not used: %2").arg(FileNameOf(skin), problem);
  } else if (ActorObject && !ActorObject->TexturePairs[0]) {
    text = QStringLiteral("Skin %1 not used: %2")
               .arg(FileNameOf(skin),
                    FileExists(skin) ? QStringLiteral("it could not be read") : QStringLiteral("no such file"));
  } else {
    text = QStringLiteral("Skin: %1").arg(FileNameOf(skin));
    if (skin_found_) text += QStringLiteral(" (found)");
    if (SkinIncomplete(skin)) text += QStringLiteral(" (incomplete: its data ends early)");
  }
  SkinStatus = text;
  SkinPanel->setText(text);
  SkinPanel->setToolTip(QString::fromStdString(skin));
}

// ---- camera by mouse and Fit

void TDXViewerForm::MouseDrag(Qt::MouseButtons buttons, QPointF delta) {
  if (!Scene) return;
  D3DVECTOR pos, rot;
  Scene->GetPosition(pos);
  Scene->GetRotation(rot);
  if (buttons & Qt::LeftButton) {
    // Turning as the keys do, a larger pitch looking up, within the keys' limits.
    const double yaw = rot.y + delta.x() * kTurnPerPixel;
    const double pitch = std::clamp(rot.x - delta.y() * kTurnPerPixel, -kMaxPitchDown + 0.0, kMaxPitchUp + 0.0);
    Scene->SetRotation(D3DVECTOR{static_cast<float>(pitch), static_cast<float>(yaw), rot.z});
  } else if (buttons & (Qt::RightButton | Qt::MiddleButton)) {
    // The scene follows the pointer: the camera slides the other way.
    const double right_x = std::cos(rot.y), right_z = -std::sin(rot.y);
    if (WalkingMap()) {  // sideways only, held by the map's walls
      const double side = -delta.x() * kSlidePerPixel;
      PlaceCamera(WalkCamera(pos, side * right_x, side * right_z, 0));
      DXDraw->RequestFrame();
      UpdatePacing();
      return;
    }
    const double x = std::clamp(pos.x - delta.x() * kSlidePerPixel * right_x, walk_min_x_, walk_max_x_);
    const double z = std::clamp(pos.z - delta.x() * kSlidePerPixel * right_z, walk_min_z_, walk_max_z_);
    const double y = std::max(pos.y + delta.y() * kSlidePerPixel, FloorLimit(x, z));
    PlaceCamera(D3DVECTOR{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
  }
  DXDraw->RequestFrame();
}

void TDXViewerForm::PlaceCamera(const D3DVECTOR& v) {
  // The scene's SetPosition passes over a move onto the position before the
  // present one: a wheel notch back after one forward, a key held back as
  // long as forward. Such a move starts from the present position instead.
  Scene->SetPosition(v);
  if (!VectorEqual(Scene->Position, v)) {
    Scene->PrevPosition = Scene->Position;
    Scene->SetPosition(v);
  }
}

void TDXViewerForm::MouseWheel(double notches) {
  if (!Scene || notches == 0) return;
  D3DVECTOR pos, rot;
  Scene->GetPosition(pos);
  Scene->GetRotation(rot);
  const double step = notches * WheelStep();
  if (WalkingMap()) {
    PlaceCamera(WalkCamera(pos, std::sin(rot.y) * step, std::cos(rot.y) * step, 0));
    DXDraw->RequestFrame();
    UpdatePacing();  // off a ledge the camera falls in the frames that follow
    return;
  }
  const double x = std::clamp(pos.x + std::sin(rot.y) * step, walk_min_x_, walk_max_x_);
  const double z = std::clamp(pos.z + std::cos(rot.y) * step, walk_min_z_, walk_max_z_);
  // Walking onto a higher floor lifts the camera over it.
  const double y = std::max<double>(pos.y, FloorLimit(x, z));
  PlaceCamera(D3DVECTOR{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
  DXDraw->RequestFrame();
}

bool TDXViewerForm::MouseEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      drag_buttons_ = m->buttons();
      drag_from_ = m->position();
      UpdatePacing();
      return false;  // the display still takes the focus
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (drag_buttons_ == Qt::NoButton) return false;
      const QPointF delta = m->position() - drag_from_;
      drag_from_ = m->position();
      Guarded([&] { MouseDrag(drag_buttons_, delta); });
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      drag_buttons_ = m->buttons();
      UpdatePacing();
      return false;
    }
    case QEvent::Wheel: {
      auto* w = static_cast<QWheelEvent*>(e);
      Guarded([&] { MouseWheel(w->angleDelta().y() / 120.0); });
      return true;
    }
    default: return false;
  }
}

void TDXViewerForm::FitModelToView() {
  // A map or scene file has no model to fit: Home goes back to the start.
  if (shown_kind_ != TShownKind::Model) return ResetPosition();
  if (!ActorObject || !ActorObject->Model) return;
  const TD3DActorInfo& c = ActorObject->Current;
  const float scale = c.Scale > 0 ? c.Scale : 1.0f;
  const double r = static_cast<double>(ActorObject->Model->Radius) * scale;
  if (!(r > 0)) return;
  // The sphere's centre where the actor draws it: turned, scaled and placed.
  D3DMATRIX turn;
  RotationMatrix(turn, c.Rotation.x, c.Rotation.y, c.Rotation.z, 1);
  D3DVECTOR centre;
  VectorScale(ActorObject->Model->Center, centre, scale);
  TransformPoint(centre, centre, turn);
  VectorAdd(centre, c.Position, centre);
  // The one fit rule (the tool's render and thumbnail use it too): the
  // camera looks at the sphere along the present heading, at least 1 above
  // the floor and within the walk box; where those stop it, the view narrows.
  D3DVECTOR rot;
  Scene->GetRotation(rot);
  const std::vector<D3DVECTOR> points = ActorWorldPoints(*ActorObject->Model, c, ActorObject->CurrentFrame());
  const TViewFit fit = FitModelInView(points, centre, r, rot.y, kViewFitFill, FloorInfo.Corner0.y + 1.0, kMaxPitchDown,
                                      std::min(walk_max_x_, walk_max_z_));
  PlaceCamera(fit.position);
  Scene->SetRotation(D3DVECTOR{fit.rotation.x, fit.rotation.y, rot.z});
  SetViewZoom(fit.zoom);
  DXDraw->RequestFrame();
}

void TDXViewerForm::SetViewZoom(float zoom) {
  view_zoom_ = zoom;
  if (DXDraw->context()) DXDraw->makeCurrent();
  SetViewerProjection(*DXDraw, zoom);
  DXDraw->RequestFrame();
}

double TDXViewerForm::WheelStep() const {
  // A fifth of the model's size, so that small and large models take the
  // same number of notches to reach; scenes and maps walk by their units.
  if (shown_kind_ != TShownKind::Model || !ActorObject || !ActorObject->Model) return kWalkPerNotch;
  const double r = static_cast<double>(ActorObject->Model->Radius) * ActorObject->Current.Scale;
  return r > 0 ? r / 5 : kWalkPerNotch;
}

// ---- recent models and dropped files

void TDXViewerForm::FillRecentMenu() {
  RecentModels->Prune();
  RecentMenu->clear();
  const auto& items = RecentModels->Items();
  for (size_t i = 0; i < items.size(); ++i) {
    std::string container, entry;
    const bool map = SplitEntryReference(items[i].Model, container, entry);
    QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(FileNameOf(map ? container : items[i].Model));
    if (map) text += QStringLiteral(" ") + QString::fromStdString(entry);
    if (!items[i].Skin.empty()) text += QStringLiteral(" (%1)").arg(FileNameOf(items[i].Skin));
    QAction* a = RecentMenu->addAction(text);
    a->setStatusTip(QString::fromStdString(items[i].Model + (items[i].Skin.empty() ? "" : ", " + items[i].Skin)));
    connect(a, &QAction::triggered, this, [this, i] { Guarded([this, i] { OpenRecent(static_cast<int>(i)); }); });
  }
  if (items.empty()) RecentMenu->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void TDXViewerForm::OpenRecent(int index) {
  if (loading_ || index < 0 || index >= static_cast<int>(RecentModels->Items().size())) return;
  const TRecentModel entry = RecentModels->Items()[index];
  // Maps are kept as entry references (->WAD::MAP), scene files by name;
  // models inside PAK and PK3 archives as entry references too.
  std::string container, name;
  if (SplitEntryReference(entry.Model, container, name) && !IsModelArchiveName(QString::fromStdString(container))) {
    OpenSceneDirect(QString::fromStdString(container), QString::fromStdString(name));
    return;
  }
  if (IsSceneFileName(QString::fromStdString(entry.Model))) {
    OpenSceneDirect(QString::fromStdString(entry.Model), QString());
    return;
  }
  OpenModelDirect(QString::fromStdString(entry.Model), QString::fromStdString(entry.Skin));
}

bool TDXViewerForm::CanDrop(const QMimeData* data) {
  for (const QString& f : LocalFiles(data))
    if (IsModelFile(f) || IsPictureFile(f) || IsSceneFileName(f) || IsSceneArchiveName(f) || IsModelArchiveName(f))
      return true;
  return false;
}

bool TDXViewerForm::DropFiles(const QStringList& files) {
  if (loading_) return false;
  // A scene file opens; a WAD offers its maps (or scenes) to pick from.
  for (const QString& f : files) {
    if (IsSceneFileName(f)) {
      OpenSceneDirect(f, QString());
      return true;
    }
    if (IsSceneArchiveName(f)) {
      OpenSceneArchive(f);
      return true;
    }
    if (IsModelArchiveName(f)) {
      OpenModelArchive(f);
      return true;
    }
  }
  QString model, picture;
  for (const QString& f : files) {
    if (model.isEmpty() && IsModelFile(f))
      model = f;
    else if (picture.isEmpty() && IsPictureFile(f))
      picture = f;
  }
  if (!model.isEmpty()) {
    OpenModelDirect(model, picture);
    return true;
  }
  if (picture.isEmpty() || !ActorObject) return false;
  // A picture that cannot be read leaves the skin shown; the box says why.
  try {
    TPicture check;
    check.LoadFromFile(ResolvePath(picture.toStdString()));
  } catch (const std::exception&) {
    RethrowForFile(picture.toStdString());
  }
  ActorInfo.Textures[0] = picture.toStdString();
  skin_found_ = false;
  RebuildScene();
  RecentModels->Add(ActorInfo.ModelName, ActorInfo.Textures[0]);
  FillRecentMenu();
  return true;
}

void TDXViewerForm::dragEnterEvent(QDragEnterEvent* e) {
  if (CanDrop(e->mimeData())) e->acceptProposedAction();
}

void TDXViewerForm::dropEvent(QDropEvent* e) {
  const QStringList files = LocalFiles(e->mimeData());
  bool used = false;
  Guarded([&] { used = DropFiles(files); });
  if (used) e->acceptProposedAction();
  activateWindow();
}

}  // namespace kestrane
