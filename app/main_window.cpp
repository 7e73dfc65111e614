#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/open_model_dialog.h"
#include "app/quick_info.h"
#include "app/recent_models.h"
#include "app/settings_store.h"
#include "app/thread_component.h"
#include "app/viewer_input.h"
#include "app/viewer_messages.h"
#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "core/version.h"
#include "images/picture_formats.h"
#include "models/model_md2.h"
#include "models/skin_lookup.h"
#include "platform/input/joystick.h"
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



}  // namespace

// ---- sky dome

std::vector<D3DLVERTEX> BuildSkyDome() {
  std::vector<D3DLVERTEX> v;
  v.reserve(320);
  const double deg = 3.14159265358979323846 / 180.0;
  for (int b = 0; b < 10; ++b)
    for (int j = 0; j < 16; ++j)
      for (int r = b; r <= b + 1; ++r) {
        const int column = j == 15 ? 0 : j;  // the seam repeats column 0's position
        const double phi = 18.0 * r * deg, theta = 24.0 * column * deg;
        D3DLVERTEX p{};
        p.x = static_cast<float>(10000 * std::sin(phi) * std::sin(theta));
        p.y = static_cast<float>(2000 + 5000 * std::cos(phi));
        p.z = static_cast<float>(10000 * std::sin(phi) * std::cos(theta));
        p.color = 0x00FFFFFF;
        p.specular = 0;
        p.tu = -2.0f * j / 15.0f;
        p.tv = r / 10.0f;
        v.push_back(p);
      }
  return v;
}

TModelViewerScene::TModelViewerScene(TDXDraw* dxdraw) : TD3DScene(dxdraw, false), SkyVertices(BuildSkyDome()) {}

void TModelViewerScene::DrawObjects() {
  TD3DScene::DrawObjects();
  if (SkyTextureName.empty() || !SkyTexture) return;
  IDirect3DDevice7* dev = DXDraw ? DXDraw->D3DDevice7() : nullptr;
  if (!dev) return;
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev->SetTexture(0, SkyTexture);
  dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_LVERTEX, SkyVertices.data(),
                     static_cast<uint32_t>(SkyVertices.size()), 0);
}

// ---- helpers

std::vector<TD3DSceneDisplayParam> UsualDisplayModes(int screen_width, int screen_height) {
  static const int kSizes[][2] = {{320, 200},   {320, 240},   {400, 300},   {512, 384},   {640, 400},
                                  {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
                                  {1280, 800},  {1280, 960},  {1280, 1024}, {1366, 768},  {1400, 1050},
                                  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080},
                                  {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160}};
  std::vector<TD3DSceneDisplayParam> modes;
  for (const auto& s : kSizes)
    if (s[0] <= screen_width && s[1] <= screen_height)
      for (int bits : {16, 32}) modes.emplace_back(s[0], s[1], bits);
  return modes;
}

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

// ---- the window

TDXViewerForm::TDXViewerForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("DXViewerForm"));
  FormCreate();
}

TDXViewerForm::~TDXViewerForm() { FormDestroy(); }

void TDXViewerForm::FormCreate() {
  THourglass hourglass;
  setWindowTitle(L(msg::kAppTitle));
  setMinimumSize(384, 300);
  move(215, 131);
  resize(573, 438);
  setStyleSheet(QStringLiteral("QMainWindow { background: black; } QStatusBar { background: palette(window); }"));
  Busy = false;

  // The actor record's defaults.
  ActorInfo = ViewerActorInfo();

  // Settings.
  AppConfigKey1 = new TAppConfigKey(this, QStringLiteral("AppConfigKey1"));
  AppConfigKey1->SetCompanyName("Orvane");
  AppConfigKey1->SetApplicationName("Kestrane");
  AppConfigKey1->SetApplicationVersion(KESTRANE_VERSION_SHORT);
  FormRestorer1 = new TFormRestorer(this, AppConfigKey1);
  ViewFloor = new TVariantProfile(this, QStringLiteral("ViewFloor"), FormRestorer1);
  SceneWidth = new TVariantProfile(this, QStringLiteral("SceneWidth"), FormRestorer1);
  SceneHeight = new TVariantProfile(this, QStringLiteral("SceneHeight"), FormRestorer1);
  SceneBitCount = new TVariantProfile(this, QStringLiteral("SceneBitCount"), FormRestorer1);
  HomePage = new TVariantProfile(this, QStringLiteral("HomePage"), AppConfigKey1);
  ContactUser = new TVariantProfile(this, QStringLiteral("ContactUser"), AppConfigKey1);
  ContactDomain = new TVariantProfile(this, QStringLiteral("ContactDomain"), AppConfigKey1);

  // Messages and the about dialog.
  MessageBox1 = new TMessageBox(this);
  MessageBox1->setObjectName(QStringLiteral("MessageBox1"));
  MessageBox1->Caption = L(msg::kAppTitle);
  MessageBox1->Text = L(msg::kCannotDetermineType);
  MessageBox1->Buttons = mbxOK;
  MessageBox1->Icon = mbxIconStop;
  ClipboardErrorMessageBox = new TMessageBox(this);
  ClipboardErrorMessageBox->setObjectName(QStringLiteral("ClipboardErrorMessageBox"));
  ClipboardErrorMessageBox->Caption = L(msg::kAppTitle);
  ClipboardErrorMessageBox->Text = L(msg::kEmptyClipboard);
  ClipboardErrorMessageBox->Buttons = mbxOK;
  ClipboardErrorMessageBox->Icon = mbxIconError;
  ClipboardErrorMessageBox->Modality = mbxTaskModal;
  AboutDialog1 = new TAboutDialog(this);
  AboutDialog1->ProductName = L(msg::kAppTitle);
  AboutDialog1->Version = QStringLiteral("Version " KESTRANE_VERSION_SHORT);
  AboutDialog1->Comments = QStringLiteral("Kestrane for Linux");
  AboutDialog1->Copyright = L(kCopyright);

  // Menus.
  QStyle* st = style();
  auto action = [this](const QString& text, const QString& hint, QKeySequence key = {}) {
    auto* a = new QAction(text, this);
    a->setStatusTip(hint);
    a->setToolTip(hint);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->menuAction()->setStatusTip(QStringLiteral("File managment"));
  Open1 = action(QStringLiteral("&Open"), QStringLiteral("Open Quake model to preview"), QKeySequence(Qt::CTRL | Qt::Key_O));
  Open1->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  SaveAs1 = action(QStringLiteral("&Save As.."), QStringLiteral("Save current view as an image file on disk"),
                   QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAs1->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  Exit1 = action(QStringLiteral("E&xit"), QStringLiteral("Exit the program"), QKeySequence(Qt::CTRL | Qt::Key_X));
  file->addAction(Open1);
  file->addAction(SaveAs1);
  file->addSeparator();
  file->addAction(Exit1);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->menuAction()->setStatusTip(QStringLiteral("Edit managment"));
  Copy1 = action(QStringLiteral("&Copy"), QStringLiteral("Copy current view to clipboard as bitmap"),
                 QKeySequence(Qt::CTRL | Qt::Key_C));
  Copy1->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
  edit->addAction(Copy1);
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->menuAction()->setStatusTip(QStringLiteral("View managment"));
  FullScreen1 = action(QStringLiteral("&Full Screen"), QStringLiteral("Full screen 3D preview of the model"));
  FullScreen1->setIcon(st->standardIcon(QStyle::SP_TitleBarMaxButton));
  ViewFloor1 = action(QStringLiteral("F&loor"), QStringLiteral("Show or hide the iconic floor"));
  ViewFloor1->setCheckable(true);
  view->addAction(FullScreen1);
  view->addAction(ViewFloor1);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->menuAction()->setStatusTip(QStringLiteral("Help managment"));
  Homepage1 = action(QStringLiteral("&Home page"),
                     QStringLiteral("Visit the application's home page to look for updates and news"),
                     QKeySequence(Qt::CTRL | Qt::Key_H));
  Contactme1 = action(QStringLiteral("&Contact me"), QStringLiteral("Contact the author"));
  QuickInfo1 = action(QStringLiteral("&Quick Info"), QStringLiteral("Quick information for the application"),
                      QKeySequence(Qt::Key_F1));
  QuickInfo1->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
  About1 = action(QStringLiteral("&About"), QStringLiteral("Information and copyright notice"));
  About1->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
  help->addAction(Homepage1);
  help->addAction(Contactme1);
  help->addAction(QuickInfo1);
  help->addSeparator();
  help->addAction(About1);

  // Tool bar.
  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  OpenButton = action(QStringLiteral("Open"), QStringLiteral("Open wad file to preview"));
  OpenButton->setIcon(Open1->icon());
  SaveButton = action(QStringLiteral("Save"), QStringLiteral("Save current view as an image file on disk"));
  SaveButton->setIcon(SaveAs1->icon());
  CopyButton = action(QStringLiteral("Copy"), QStringLiteral("Copy current view to clipboard as bitmap"));
  CopyButton->setIcon(Copy1->icon());
  ResetPositionButton = action(QStringLiteral("Reset position"), QStringLiteral("Reset position"));
  ResetPositionButton->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
  FullScreenButton = action(QStringLiteral("Full screen"), QStringLiteral("Full screen 3D preview of map"));
  FullScreenButton->setIcon(FullScreen1->icon());
  PrevMap = action(QStringLiteral("Previous"), QStringLiteral("Previews map"));
  PrevMap->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
  NextMap = action(QStringLiteral("Next"), QStringLiteral("Next map"));
  NextMap->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
  DisplayModeBox = new QComboBox(this);
  DisplayModeBox->setObjectName(QStringLiteral("DisplayModeBox"));
  DisplayModeBox->setToolTip(QStringLiteral("Fullscreen display mode"));
  DisplayModeBox->setStatusTip(QStringLiteral("Fullscreen display mode"));
  DisplayModeBox->setFocusPolicy(Qt::ClickFocus);
  DisplayModeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setToolTip(QStringLiteral("Select map to preview"));
  ComboBox1->setStatusTip(QStringLiteral("Select map to preview"));
  ComboBox1->setMinimumContentsLength(10);
  ComboBox1->setFocusPolicy(Qt::ClickFocus);
  ToolBar1->addAction(OpenButton);
  ToolBar1->addAction(SaveButton);
  ToolBar1->addSeparator();
  ToolBar1->addAction(CopyButton);
  ToolBar1->addAction(ResetPositionButton);
  ToolBar1->addSeparator();
  DisplayModeAction = ToolBar1->addWidget(DisplayModeBox);
  ToolBar1->addAction(FullScreenButton);
  ToolBar1->addSeparator();
  ComboBox1Action = ToolBar1->addWidget(ComboBox1);
  ToolBar1->addAction(PrevMap);
  ToolBar1->addAction(NextMap);
  // The movement trio appears with the first confirmed Open.
  ComboBox1Action->setVisible(false);
  PrevMap->setVisible(false);
  NextMap->setVisible(false);
  ComboBox1->setEnabled(false);

  StatusPanel = new QLabel(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setFixedWidth(300);
  statusBar()->addWidget(StatusPanel);
  statusBar()->setSizeGripEnabled(true);

  // The floor switch: shown unless stored as something other than 1.
  // A settings store that cannot be read shows its error and leaves the default.
  ViewFloor1->setChecked(true);
  Guarded([this] {
    TVariant floor = ViewFloor->GetValue();
    ViewFloor1->setChecked(floor.IsEmpty() || floor.AsInteger() == 1);
  });

  FloorObject = nullptr;
  FloorInfo = ViewerFloorInfo();

  // The display fills the client area above the playback bar.
  DXDraw = new TQtDXDraw(this);
  DXDraw->OnInitialize = [this] { DXDrawInitialize(); };
  DXDraw->OnInitializeSurface = [this] { DXDrawInitializeSurface(); };
  DXDraw->OnFinalize = [this] { DXDrawFinalize(); };
  DXDraw->OnPaint = [this] {
    QMutexLocker lock(&FrameLock);
    FrameStep();
  };
  Scene = std::make_unique<TModelViewerScene>(DXDraw);
  DXDraw->setVisible(true);
  SetUpControls();
  SetUpSceneControls();

  // The pacers: frames come at the display's refresh rate, never faster, and
  // not at all while another program is active.
  if (QScreen* s = screen()) frame_rate_ = s->refreshRate() > 1 ? s->refreshRate() : 60;
  const int period = std::max(1, static_cast<int>(std::lround(1000.0 / frame_rate_)));
  DXTimer = new QTimer(this);
  DXTimer->setObjectName(QStringLiteral("DXTimer"));
  DXTimer->setTimerType(Qt::PreciseTimer);
  DXTimer->setInterval(period);
  connect(DXTimer, &QTimer::timeout, this, [this] { DXTimerTimer(); });
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) DXTimer->start();
  DrawThread = new TThreadComponent(this);
  DrawThread->setObjectName(QStringLiteral("DrawThread"));
  DrawThread->SetSleep(period);
  DrawThread->OnExecute = [this] { DrawThreadExecute(); };

  LastTime = GetTickCount() / 1000.0;
  frame_clock_.start();

  // Input: keyboard and joystick bound, mouse not; the viewer's key table.
  DXInput = new TViewerInput(this);
  DXInput->KeyboardEnabled = true;
  DXInput->KeyboardBind = true;
  DXInput->MouseEnabled = false;
  DXInput->MouseBind = false;
  DXInput->JoystickEnabled = true;
  DXInput->JoystickBind = true;
  auto assign = [this](int row, std::initializer_list<uint32_t> keys) {
    DXInput->Assigns[row] = {0, 0, 0};
    int i = 0;
    for (uint32_t k : keys) DXInput->Assigns[row][i++] = k;
  };
  for (auto& row : DXInput->Assigns) row = {0, 0, 0};
  assign(isUp, {VK_UP, VK_NUMPAD8});
  assign(isDown, {VK_DOWN, VK_NUMPAD2});
  assign(isLeft, {VK_LEFT, VK_NUMPAD4});
  assign(isRight, {VK_RIGHT, VK_NUMPAD6});
  // The main keyboard's PgUp, PgDn, + (and =) and - beside the keypad's, for
  // keyboards without a keypad.
  assign(isButton1, {VK_NUMPAD9, VK_PRIOR});
  assign(isButton2, {VK_NUMPAD3, VK_NEXT});
  assign(isButton3, {VK_ADD, VK_OEM_PLUS});
  assign(isButton4, {VK_SUBTRACT, VK_OEM_MINUS});

  // Commands.
  auto bind = [this](QAction* a, void (TDXViewerForm::*fn)()) {
    // While a scene loads the commands wait (the load pumps the window's events).
    connect(a, &QAction::triggered, this, [this, fn] {
      if (!loading_) Guarded([this, fn] { (this->*fn)(); });
    });
  };
  bind(Open1, &TDXViewerForm::OpenClick);
  bind(OpenButton, &TDXViewerForm::OpenClick);
  bind(SaveAs1, &TDXViewerForm::Save2Click);
  bind(SaveButton, &TDXViewerForm::Save2Click);
  bind(Copy1, &TDXViewerForm::CopyClick);
  bind(CopyButton, &TDXViewerForm::CopyClick);
  bind(ResetPositionButton, &TDXViewerForm::ResetPosition);
  bind(FullScreen1, &TDXViewerForm::ToggleFullScreen);
  bind(FullScreenButton, &TDXViewerForm::ToggleFullScreen);
  bind(ViewFloor1, &TDXViewerForm::ViewFloor1Click);
  bind(Homepage1, &TDXViewerForm::Homepage1Click);
  bind(Contactme1, &TDXViewerForm::Contactme1Click);
  bind(QuickInfo1, &TDXViewerForm::QuickInfo1Click);
  bind(About1, &TDXViewerForm::About1Click);
  bind(PrevMap, &TDXViewerForm::PrevMapClick);
  bind(NextMap, &TDXViewerForm::NextMapClick);
  connect(Exit1, &QAction::triggered, this, &QWidget::close);
  connect(ComboBox1, &QComboBox::activated, this, [this] { Guarded([this] { ComboBox1Change(); }); });
  connect(DisplayModeBox, &QComboBox::activated, this, [this] { FocusDisplay(); });
  // ViewFloor1's own check toggle is the click; the handler only documents it.

  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive)
      ApplicationActivate();
    else
      ApplicationDeactivate();
  });
  // Key preview: the window sees every key before its controls.
  qApp->installEventFilter(this);
  SetHint(QString());

  Guarded([this] { FormRestorer1->FormLoaded(); });

  // An empty scene does not move: the pacers rest until something does (a
  // joystick present at start keeps them going).
  DXInput->Update();
  UpdatePacing();

  // KESTRANE_FPS=1 reports the frames drawn every five seconds (for measuring).
  if (qEnvironmentVariableIntValue("KESTRANE_FPS")) {
    auto* fps = new QTimer(this);
    connect(fps, &QTimer::timeout, this, [this, last = uint64_t{0}]() mutable {
      std::fprintf(stderr, "kestrane: %.1f frames/s\n", (DXDraw->FramesPainted() - last) / 5.0);
      last = DXDraw->FramesPainted();
    });
    fps->start(5000);
  }
}

void TDXViewerForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  qApp->removeEventFilter(this);
  UnlockSystemKeys();
  DrawThread->SetEnabled(false);
  DXTimer->stop();
  DXInput->KeyboardEnabled = DXInput->KeyboardBind = false;
  DXInput->MouseEnabled = DXInput->MouseBind = false;
  Guarded([this] {
    ViewFloor->SetValue(TVariant(ViewFloor1->isChecked() ? 1 : 0));
    int i = DisplayModeBox->currentIndex();
    if (i >= 0 && i < static_cast<int>(DisplayModes.size())) {
      SceneWidth->SetValue(TVariant(DisplayModes[i]->Width));
      SceneHeight->SetValue(TVariant(DisplayModes[i]->Height));
      SceneBitCount->SetValue(TVariant(DisplayModes[i]->BitCount));
    }
  });
  DisplayModeBox->clear();
  DisplayModes.clear();
  // The scene's textures belong to the display's context.
  if (DXDraw->context()) DXDraw->makeCurrent();
  FloorObject = nullptr;
  Scene.reset();
  DXDraw->OnPaint = nullptr;
  DXDraw->OnInitialize = DXDraw->OnInitializeSurface = DXDraw->OnFinalize = nullptr;
}

void TDXViewerForm::closeEvent(QCloseEvent* e) {
  // A load under way is stopped first; the window closes on the next request.
  if (loading_) {
    cancel_load_ = true;
    e->ignore();
    return;
  }
  // The form restorer has stored the place (it sees the close first).
  QMainWindow::closeEvent(e);
}

// ---- display events

void TDXViewerForm::DXDrawInitialize() {
  if (DisplayModeBox->count() == 0) {
    QSize screen_size = screen() ? screen()->size() : QSize(1024, 768);
    for (const TD3DSceneDisplayParam& m : UsualDisplayModes(screen_size.width(), screen_size.height())) {
      if (m.BitCount != 16 && m.BitCount != 32) continue;
      DisplayModeBox->addItem(QString::fromStdString(Format(msg::kDisplayModeFmt, m.Width, m.Height, m.BitCount)));
      DisplayModes.push_back(std::make_unique<TD3DSceneDisplayParam>(m));
    }
    // Until the stored choice is read (and when it cannot be), the usual default;
    // the list itself would otherwise keep its first entry.
    DisplayModeBox->setCurrentIndex(DisplayModeBox->findText(QStringLiteral("640x480 16bit"), Qt::MatchExactly));
    Guarded([this] {
      if (SceneWidth->GetValue().IsEmpty()) SceneWidth->SetValue(TVariant(640));
      if (SceneHeight->GetValue().IsEmpty()) SceneHeight->SetValue(TVariant(480));
      if (SceneBitCount->GetValue().IsEmpty()) SceneBitCount->SetValue(TVariant(16));
      QString wanted = QString::fromStdString(Format(msg::kDisplayModeFmt, SceneWidth->GetValue().AsInteger(),
                                                     SceneHeight->GetValue().AsInteger(),
                                                     SceneBitCount->GetValue().AsInteger()));
      int i = DisplayModeBox->findText(wanted, Qt::MatchExactly);
      if (i < 0) i = DisplayModeBox->findText(QStringLiteral("640x480 16bit"), Qt::MatchExactly);
      DisplayModeBox->setCurrentIndex(i);
    });
    FocusDisplay();
  }
  DrawThread->SetEnabled(true);
}

void TDXViewerForm::DXDrawInitializeSurface() {
  if (!DXDraw->D3DDevice7()) return;
  SetUpViewerDevice(*DXDraw);
  if (Scene) Scene->RefreshView();
}

void TDXViewerForm::DXDrawFinalize() { DrawThread->SetEnabled(false); }

// ---- frame loop

void TDXViewerForm::RequestFrame() {
  if (destroyed_) return;
  // Both pacers ask; one frame per refresh period is drawn, never more.
  const qint64 now = frame_clock_.nsecsElapsed();
  const qint64 period = static_cast<qint64>(1e9 / frame_rate_);
  if (last_request_ns_ >= 0 && now - last_request_ns_ < period - period / 8) return;
  last_request_ns_ = now;
  DXDraw->RequestFrame();
}

void TDXViewerForm::DXTimerTimer() { RequestFrame(); }

bool TDXViewerForm::SomethingMoves() const {
  if (DXInput->BoundKeyDown() || drag_buttons_ != Qt::NoButton) return true;
  if (DXInput->JoystickEnabled && DXInput->Joystick() && DXInput->Joystick()->Present()) return true;
  if (!ActorObject || Playback.Paused()) return false;
  const TD3DActorInfo& c = ActorObject->Current;
  return c.AnimDuration > 0 && c.AnimStart != c.AnimEnd;
}

void TDXViewerForm::UpdatePacing() {
  if (destroyed_) return;
  const bool park = !SomethingMoves();
  if (park == parked_) return;
  parked_ = park;
  DrawThread->SetHeld(park);
  if (park) {
    DXTimer->stop();
  } else {
    // Nothing was held while parked: the camera has no time to make up.
    LastTime = GetTickCount() / 1000.0;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
      DXTimer->start();
      RequestFrame();
    }
  }
}

void TDXViewerForm::DrawThreadExecute() { RequestFrame(); }

void TDXViewerForm::FrameStep() {
  if (!DXDraw->CanDraw() || Busy || !Scene) return;
  UpdateCamera(static_cast<double>(GetTickCount()) / 1000.0);
  if (ActorObject) {
    // The actor's clock origin from the playback clock: the actor then shows
    // the playback time with its own frame rule. Off the normal speed the
    // actor's refresh rule (made for real time) would skip frames: refresh
    // every frame drawn.
    const double now = Scene->SceneTime();
    ActorObject->AnimStartTime = now - Playback.At(now);
    if (playback_dirty_ || (!Playback.Paused() && Playback.SpeedIndex() != TPlaybackClock::kNormalSpeed))
      ActorObject->PoseDirty = true;
    playback_dirty_ = false;
  }
  Scene->RenderFrame(0);
  DXDraw->Flip();
  if (load_to_frame_.isValid() && !loading_) {
    std::fprintf(stderr, "kestrane: first frame %.1f ms after the load began\n", load_to_frame_.nsecsElapsed() / 1e6);
    load_to_frame_.invalidate();
  }
  // The slider and the playback panel follow the animation 4 times a second,
  // as a media player's position does, rather than with every frame drawn
  // (each repaint of a widget is a copy to the X server). Commands update
  // them at once.
  if (ActorObject) {
    const double now = Scene->SceneTime();
    if (std::fabs(now - view_updated_) >= kPlaybackViewPeriod) {
      view_updated_ = now;
      UpdatePlaybackView();
    }
  }
}

void TDXViewerForm::UpdateCamera(double t) {
  if (t == LastTime || !isActiveWindow()) return;
  D3DVECTOR pos, rot;
  Scene->GetPosition(pos);
  Scene->GetRotation(rot);
  if (FloorObject) FloorObject->SetHidden(!ViewFloor1->isChecked());
  DXInput->Update();
  const long double dt = static_cast<long double>(t) - LastTime;
  const long double pi = 3.14159265358979323846264338327950288L;
  long double x = pos.x, y = pos.y, z = pos.z, pitch = rot.x, yaw = rot.y;
  const long double turn = dt * 20 * (pi / 180) * 6;
  if (DXInput->State(isLeft))
    yaw = static_cast<float>(yaw - turn);
  else if (DXInput->State(isRight))
    yaw = static_cast<float>(yaw + turn);
  // A larger pitch turns the view upward (the view matrix tilts the scene
  // down): button 1 (PgUp, keypad 9) looks up and button 2 looks down, as the
  // help window says.
  if (DXInput->State(isButton1))
    pitch = static_cast<float>(pitch + turn);
  else if (DXInput->State(isButton2))
    pitch = static_cast<float>(pitch - turn);
  if (DXInput->State(isUp)) {
    x = static_cast<float>(x + std::sin(yaw) * 6 * dt);
    z = static_cast<float>(z + std::cos(yaw) * 6 * dt);
  } else if (DXInput->State(isDown)) {
    x = static_cast<float>(x - std::sin(yaw) * 6 * dt);
    z = static_cast<float>(z - std::cos(yaw) * 6 * dt);
  }
  x = std::clamp(x, static_cast<long double>(walk_min_x_), static_cast<long double>(walk_max_x_));
  z = std::clamp(z, static_cast<long double>(walk_min_z_), static_cast<long double>(walk_max_z_));
  if (DXInput->State(isButton3))
    y = static_cast<float>(y + dt * 6);
  else if (DXInput->State(isButton4))
    y = static_cast<float>(y - dt * 6);
  y = std::max(y, static_cast<long double>(static_cast<float>(FloorLimit(static_cast<double>(x), static_cast<double>(z)))));
  // Each direction keeps its limit: up to pi/4, down to pi/5.
  if (pitch > pi / 4)
    pitch = kMaxPitchUp;
  else if (pitch < -pi / 5)
    pitch = -kMaxPitchDown;
  D3DVECTOR np{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  D3DVECTOR cur;
  Scene->GetPosition(cur);
  if (np.x != cur.x || np.y != cur.y || np.z != cur.z) Scene->SetPosition(np);
  Scene->SetRotation(D3DVECTOR{static_cast<float>(pitch), static_cast<float>(yaw), rot.z});
  LastTime = t;
}

void TDXViewerForm::ApplicationActivate() {
  if (!parked_) DXTimer->start();
  if (!DXDraw->isVisible()) return;
  try {
    DXDraw->Finalize();
    DXDraw->Initialize();
    DXDraw->setFocus();
    if (Scene) Scene->RefreshView();
    DrawThread->SetEnabled(true);
  } catch (...) {
    // The next activation tries again.
  }
  UpdatePacing();
}

void TDXViewerForm::ApplicationDeactivate() {
  DrawThread->SetEnabled(false);
  DXTimer->stop();
  DXInput->ReleaseAllKeys();
  drag_buttons_ = Qt::NoButton;
  UpdatePacing();
}

// ---- open flow

void TDXViewerForm::OpenClick() {
  QStringList names;
  int index = -1;
  if (!ShowOpenModelDialog(ActorInfo, names, index, this)) return;
  ComboBox1Action->setVisible(false);
  PrevMap->setVisible(false);
  NextMap->setVisible(false);
  ComboBox1->clear();
  // The dialog has asked about an empty texture: the answer was Yes.
  skin_found_ = false;
  if (ActorInfo.Textures[0].empty()) LookForSkin();
  TakeMovements(names, index);
  RecentModels->Add(ActorInfo.ModelName, ActorInfo.Textures[0]);
  FillRecentMenu();
}

void TDXViewerForm::LookForSkin() {
  const std::string found = FindModelSkin(ActorInfo.ModelName);
  ActorInfo.Textures[0] = found;
  skin_found_ = !found.empty();
}

void TDXViewerForm::TakeMovements(const QStringList& names, int index) {
  ComboBox1Action->setVisible(true);
  PrevMap->setVisible(true);
  NextMap->setVisible(true);
  ComboBox1->addItems(names);
  ComboBox1->setCurrentIndex(index);
  ApplyMovement();
  ComboBox1->setEnabled(ComboBox1->count() > 0);
  const int i = ComboBox1->currentIndex();
  PrevMap->setEnabled(ComboBox1->isEnabled() && i > 0);
  NextMap->setEnabled(ComboBox1->isEnabled() && (i < 0 || ComboBox1->count() - 1 != i));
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
  if (dialog.ComboBox1->count() > 0) {
    dialog.ComboBox1->setCurrentIndex(0);
    dialog.ComboBox1Click();
  }
  dialog.TextureEdit->setText(skin);
  // The dialog's own checks of the model; a missing skin is the user's choice here.
  if (!dialog.CheckModel()) return;
  dialog.StoreRecord(ActorInfo);
  const QStringList names = dialog.MovementNames();
  const int index = dialog.SelectedMovement();
  ComboBox1->clear();
  skin_found_ = false;
  if (ActorInfo.Textures[0].empty()) LookForSkin();
  TakeMovements(names, index);
  RecentModels->Add(ActorInfo.ModelName, ActorInfo.Textures[0]);
  FillRecentMenu();
}

void TDXViewerForm::ComboBox1Change() {
  ApplyMovement();
  RebuildScene();
  FocusDisplay();
}

void TDXViewerForm::PrevMapClick() {
  int i = ComboBox1->currentIndex();
  if (i <= 0) return;
  ComboBox1->setCurrentIndex(i - 1);
  PrevMap->setEnabled(i - 1 > 0);
  NextMap->setEnabled(true);
  ComboBox1->setEnabled(true);
  ApplyMovement();
  RebuildScene();
}

void TDXViewerForm::NextMapClick() {
  int i = ComboBox1->currentIndex();
  if (i >= ComboBox1->count() - 1) return;
  ComboBox1->setCurrentIndex(i + 1);
  PrevMap->setEnabled(true);
  NextMap->setEnabled(i + 1 < ComboBox1->count() - 1);
  ComboBox1->setEnabled(true);
  ApplyMovement();
  RebuildScene();
}

void TDXViewerForm::ResetPosition() {
  // A map's camera starts where its first player does; models and scene files at the origin.
  Scene->InitPosition(shown_kind_ == TShownKind::Map ? start_view_.position : D3DVECTOR{0, 0, 0});
  Scene->InitRotation(shown_kind_ == TShownKind::Map ? start_view_.rotation : D3DVECTOR{0, 0, 0});
}

void TDXViewerForm::FocusDisplay() {
  if (!isVisible()) return;
  DXDraw->setFocus();
}

void TDXViewerForm::ApplyMovement() {
  if (ComboBox1->currentIndex() < 0 || ActorInfo.ModelName.empty() || !FileExists(ActorInfo.ModelName)) return;
  if (!SameText(ExtractFileExt(ActorInfo.ModelName), ".md2")) return;
  TFileStream stream(ResolvePath(ActorInfo.ModelName), fmOpenRead | fmShareDenyWrite);
  THourglass hourglass;
  TModelMD2 model(ActorInfo.ModelName, &stream);
  int i = model.Movements.IndexOf(ComboBox1->currentText().toStdString());
  if (i < 0) return;
  const int32_t s = model.MovementStartFrame(i), e = model.MovementEndFrame(i);
  if (ActorInfo.AnimStart < ActorInfo.AnimEnd) {
    long double d = static_cast<long double>(e - s) * ActorInfo.AnimDuration /
                    (static_cast<long double>(ActorInfo.AnimEnd) - ActorInfo.AnimStart);
    ActorInfo.AnimDuration = static_cast<float>(d);
  } else {
    ActorInfo.AnimDuration = static_cast<float>(static_cast<long double>(e - s) / 5);
  }
  ActorInfo.AnimStart = static_cast<uint16_t>(s);
  ActorInfo.AnimEnd = static_cast<uint16_t>(e);
}

void TDXViewerForm::RebuildScene() {
  if (loading_) return;
  BackToModelScene();
  THourglass hourglass;
  Busy = true;
  const bool was_enabled = DrawThread->Enabled();
  DrawThread->SetEnabled(false);
  FrameLock.lock();
  struct Restore {
    TDXViewerForm* self;
    bool enabled;
    ~Restore() {
      self->Busy = false;
      self->DrawThread->SetEnabled(enabled);
      self->FrameLock.unlock();
      // Also after an error: the playback bar and the pacers follow what was built.
      self->UpdatePlaybackView();
      self->UpdatePacing();
    }
  } restore{this, was_enabled};
  // Textures the scene frees belong to the display's context.
  if (DXDraw->context()) DXDraw->makeCurrent();
  Scene->ClearScene();
  FloorObject = nullptr;
  ActorObject = nullptr;
  SkinPanel->clear();
  TD3DObject* object = nullptr;
  QString skin_problem;
  try {
    object = Scene->AddObject(kKindActor, ActorInfo);
  } catch (const std::exception& e) {
    // A skin that cannot be read must not cost the model: build it again
    // without; if the model was at fault, that raises its own error.
    if (ActorInfo.Textures[0].empty()) throw;
    TD3DActorInfo bare = ActorInfo;
    bare.Textures[0].clear();
    Scene->ClearScene();
    object = Scene->AddObject(kKindActor, bare);
    skin_problem = QString::fromStdString(e.what());
  }
  if (auto* actor = dynamic_cast<TD3DActor*>(object)) {
    ActorObject = actor;
    if (actor->Model) {
      const float hf = ViewerFloorHeight(*actor->Model, actor->Current.Scale);
      FloorInfo.Corner0.y = FloorInfo.Corner1.y = FloorInfo.Corner2.y = FloorInfo.Corner3.y = hf;
    }
    FloorObject = Scene->AddObject(kKindQuadrangle, FloorInfo);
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

// ---- display and view commands

void TDXViewerForm::ToggleFullScreen() {
  const bool was_enabled = DrawThread->Enabled();
  DrawThread->SetEnabled(false);
  QThread::msleep(static_cast<unsigned long>(std::min(DrawThread->Sleep(), 20)));
  DXDraw->Finalize();
  if (DXDraw->FullScreen) {
    DXDraw->FullScreen = false;
    showNormal();
    if (!placement_.isEmpty()) restoreGeometry(placement_);
    DXDraw->SetCursorShape(Qt::ArrowCursor);
    QApplication::restoreOverrideCursor();
    menuBar()->show();
    ToolBar1->show();
    statusBar()->show();
    PlaybackBar->setVisible(ActorObject != nullptr);
    FocusDisplay();
    UnlockSystemKeys();
  } else {
    LockSystemKeys();
    int i = DisplayModeBox->currentIndex();
    if (i >= 0 && i < static_cast<int>(DisplayModes.size())) {
      DXDraw->DisplayWidth = DisplayModes[i]->Width;
      DXDraw->DisplayHeight = DisplayModes[i]->Height;
      DXDraw->DisplayBitCount = DisplayModes[i]->BitCount;
    } else {
      DXDraw->DisplayWidth = 640;
      DXDraw->DisplayHeight = 480;
      DXDraw->DisplayBitCount = 16;
    }
    FocusDisplay();
    placement_ = saveGeometry();
    menuBar()->hide();
    ToolBar1->hide();
    statusBar()->hide();
    PlaybackBar->hide();
    DXDraw->SetCursorShape(Qt::BlankCursor);
    DXDraw->FullScreen = true;
    showFullScreen();
    // Without a window manager nobody acts on the full-screen request: cover the screen ourselves.
    if (QScreen* s = screen()) setGeometry(s->geometry());
  }
  DXDraw->Initialize();
  if (Scene) {
    Scene->RefreshView();
    Scene->Prepare();
  }
  DrawThread->SetEnabled(was_enabled);
  DXDraw->RequestFrame();
}

void TDXViewerForm::LockSystemKeys() {
  if (keys_locked_) return;
  // Alt+Tab and the other keys stay with the program, and the screen saver stays away.
  DXDraw->GrabKeyboard(true);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
  call << QStringLiteral("kestrane") << QStringLiteral("Full screen 3D preview");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      inhibit_cookie_ = reply.arguments().first().toUInt();
      inhibited_ = true;
    }
  }
  keys_locked_ = true;
}

void TDXViewerForm::UnlockSystemKeys() {
  if (!keys_locked_) return;
  DXDraw->GrabKeyboard(false);
  if (inhibited_) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
    call << inhibit_cookie_;
    QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    inhibited_ = false;
  }
  keys_locked_ = false;
}

bool TDXViewerForm::SaveViewAs(QString name, int filter_index) {
  THourglass hourglass;
  std::string file = name.toStdString();
  if (ExtractFileExt(ExtractFileName(file)).empty()) {
    // The filter's entries are the picture registry's view formats, in order.
    const std::vector<std::string>& kExt = SaveAsPictureExtensions();
    if (filter_index < 1 || filter_index > static_cast<int>(kExt.size())) {
      MessageBox1->Execute();
      return false;
    }
    file += kExt[filter_index - 1];
  }
  const std::string ext = LowerCase(ExtractFileExt(file));
  std::unique_ptr<TGraphic> picture;
  if (IsPictureExtensionIn(SaveAsPictureExtensions(), ext)) picture = TPicture::CreateGraphic(ext);
  if (!picture) {
    MessageBox1->Execute();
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

void TDXViewerForm::Save2Click() {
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

void TDXViewerForm::ViewFloor1Click() {
  // The check mark has toggled; the floor follows at the next camera update
  // (asked for here, as the pacers may be holding) and the setting is stored
  // when the window goes.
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

void TDXViewerForm::Homepage1Click() { QDesktopServices::openUrl(QUrl(HomePageAddress())); }

void TDXViewerForm::Contactme1Click() { QDesktopServices::openUrl(QUrl(ContactAddress())); }

void TDXViewerForm::QuickInfo1Click() {
  TQuickInfoForm form(HomePageAddress(), this);
  form.exec();
}

void TDXViewerForm::About1Click() { AboutDialog1->Execute(); }

// ---- events

void TDXViewerForm::SetHint(const QString& hint) {
  QString h = hint.trimmed();
  if (h.isEmpty()) h = L(msg::kAppTitle);
  StatusPanel->setText(QStringLiteral(" ") + h);
}

bool TDXViewerForm::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    if (!DXDraw->FullScreen) SetHint(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QMainWindow::event(e);
}

bool TDXViewerForm::eventFilter(QObject* watched, QEvent* e) {
  // Closing from full screen goes back to the window first, so that the form
  // restorer (which sees the close after this filter) stores the window's own
  // place and not the screen's.
  if (watched == this && e->type() == QEvent::Close && DXDraw->FullScreen) {
    DXInput->ReleaseAllKeys();
    Guarded([this] { ToggleFullScreen(); });
  }
  const bool ours = watched == DXDraw->GLWindow() ||
                    (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this);
  // A key let go anywhere in the program is up: held into a dialog, a box or a
  // menu, it must not keep driving the camera once the window is back.
  if (e->type() == QEvent::KeyRelease && !ours) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (!k->isAutoRepeat()) DXInput->KeyUp(VirtualKeyOf(*k));
    UpdatePacing();
  }
  if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && ours) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (!k->isAutoRepeat()) {
      const uint32_t vk = VirtualKeyOf(*k);
      if (e->type() == QEvent::KeyPress) {
        DXInput->KeyDown(vk);
        const bool alt_enter = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                               (k->modifiers() & Qt::AltModifier);
        if ((k->key() == Qt::Key_Escape && DXDraw->FullScreen) || alt_enter) {
          DXInput->ReleaseAllKeys();
          Guarded([this] { ToggleFullScreen(); });
          return true;
        }
        // Keys typed into the GL window do not reach the widgets' shortcut
        // map: run the menu command whose shortcut they are.
        if (watched == DXDraw->GLWindow()) {
          const QKeySequence typed(k->keyCombination());
          for (QAction* a : {Open1, OpenScene1, SaveAs1, Exit1, Copy1, Homepage1, QuickInfo1, FitToView1, PauseAction, StepBackAction,
                             StepForwardAction, SlowerAction, FasterAction})
            if (!loading_ && a->isEnabled() && a->shortcut() == typed) {
              DXInput->ReleaseAllKeys();
              a->trigger();
              return true;
            }
        }
      } else {
        DXInput->KeyUp(vk);
      }
      UpdatePacing();
    }
  }
  if (watched == DXDraw->GLWindow()) {
    if (MouseEvent(e)) return true;
    // Files dropped on the display reach its GL window, not the widgets.
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
      auto* d = static_cast<QDropEvent*>(e);
      if (CanDrop(d->mimeData())) d->acceptProposedAction();
      return true;
    }
    if (e->type() == QEvent::Drop) {
      dropEvent(static_cast<QDropEvent*>(e));
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace kestrane
