// The main window: its set-up and teardown, the display's events, the frame
// loop with its pacers, the camera, and the key preview that sees every key
// before the window's controls. The menus and tool bar, full screen and the
// commands live beside it (main_window_menus.cpp, main_window_fullscreen.cpp,
// main_window_commands.cpp), as do the playback bar and mouse
// (viewer_controls.cpp), scene files and maps (scene_view.cpp) and the
// viewer's scene with its sky dome (model_viewer_scene.cpp).
#include "app/main_window.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/settings_store.h"
#include "app/thread_component.h"
#include "app/viewer_input.h"
#include "app/viewer_messages.h"
#include "core/hooks.h"
#include "core/version.h"
#include "platform/input/joystick.h"
#include "scene/viewer_setup.h"

namespace kestrane {

namespace {

QString L(const char* s) { return QString::fromLatin1(s); }

// Whether a widget keeps its keys: a field taking typed text, or the menu bar
// walked by the keyboard.
bool TakesTyping(const QObject* o) {
  if (qobject_cast<const QLineEdit*>(o) || qobject_cast<const QMenuBar*>(o) ||
      qobject_cast<const QAbstractSpinBox*>(o) || qobject_cast<const QTextEdit*>(o) ||
      qobject_cast<const QPlainTextEdit*>(o))
    return true;
  const auto* box = qobject_cast<const QComboBox*>(o);
  return box && box->isEditable();
}

}  // namespace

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

  SetUpSettings();
  // Messages and the about dialog; menus, tool bar and status bar.
  SetUpCommandDialogs();
  SetUpMenusAndToolBar();
  LoadViewSwitches();
  SetUpDisplay();
  SetUpPacers();
  LastTime = GetTickCount() / 1000.0;
  frame_clock_.start();
  SetUpInput();

  // Each action to its command.
  BindCommands();

  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive)
      ApplicationActivate();
    else
      ApplicationDeactivate();
  });
  // Key preview: the window sees every key before its controls.
  qApp->installEventFilter(this);
  SetHint(QString());

  Guarded([this] { FormRestorer->FormLoaded(); });

  // An empty scene does not move: the pacers rest until something does (a
  // joystick present at start keeps them going).
  DXInput->Update();
  UpdatePacing();
  StartFrameRateReport();
}

// The settings keys and the window's stored values under them.
void TDXViewerForm::SetUpSettings() {
  AppConfigKey = new TAppConfigKey(this, QStringLiteral("AppConfigKey1"));
  AppConfigKey->SetCompanyName("Orvane");
  AppConfigKey->SetApplicationName("Kestrane");
  AppConfigKey->SetApplicationVersion(KESTRANE_VERSION_SHORT);
  FormRestorer = new TFormRestorer(this, AppConfigKey);
  ViewFloor = new TVariantProfile(this, QStringLiteral("ViewFloor"), FormRestorer);
  ShowThings = new TVariantProfile(this, QStringLiteral("ShowThings"), FormRestorer);
  SceneWidth = new TVariantProfile(this, QStringLiteral("SceneWidth"), FormRestorer);
  SceneHeight = new TVariantProfile(this, QStringLiteral("SceneHeight"), FormRestorer);
  SceneBitCount = new TVariantProfile(this, QStringLiteral("SceneBitCount"), FormRestorer);
  HomePage = new TVariantProfile(this, QStringLiteral("HomePage"), AppConfigKey);
  ContactUser = new TVariantProfile(this, QStringLiteral("ContactUser"), AppConfigKey);
  ContactDomain = new TVariantProfile(this, QStringLiteral("ContactDomain"), AppConfigKey);
}

// The View switches as stored; a settings store that cannot be read shows its
// error and leaves the defaults.
void TDXViewerForm::LoadViewSwitches() {
  // The floor: shown unless stored as something other than 1.
  ViewFloorItem->setChecked(true);
  Guarded([this] {
    TVariant floor = ViewFloor->GetValue();
    ViewFloorItem->setChecked(floor.IsEmpty() || floor.AsInteger() == 1);
  });
  // A map's things: shown unless stored as 0.
  Guarded([this] {
    TVariant things = ShowThings->GetValue();
    ShowThingsItem->setChecked(things.IsEmpty() || things.AsInteger() != 0);
  });
}

// The floor record, the display and the scene it draws, and the controls
// around it.
void TDXViewerForm::SetUpDisplay() {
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
}

// The pacers: frames come at the display's refresh rate, never faster, and
// not at all while another program is active.
void TDXViewerForm::SetUpPacers() {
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
}

// Input: keyboard and joystick bound, mouse not; the viewer's key table.
void TDXViewerForm::SetUpInput() {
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
}

// KESTRANE_FPS=1 reports the frames drawn every five seconds (for measuring).
void TDXViewerForm::StartFrameRateReport() {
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
    ViewFloor->SetValue(TVariant(ViewFloorItem->isChecked() ? 1 : 0));
    ShowThings->SetValue(TVariant(ShowThingsItem->isChecked() ? 1 : 0));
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

void TDXViewerForm::DXDrawInitializeSurface() {
  if (!DXDraw->D3DDevice7()) return;
  SetUpViewerDevice(*DXDraw, PixelatedTexturesItem && PixelatedTexturesItem->isChecked());
  SetViewerProjection(*DXDraw, view_zoom_);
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
  // A walking camera still falling off a ledge.
  if (WalkingMap() && walk_placed_ &&
      walk_state_.z > walk_->Probe(walk_state_.x, walk_state_.y, walk_state_.z, walk_state_.x, walk_state_.y).floor)
    return true;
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
  UpdateMapStatus(false);
  if (progress_until_frame_ && !loading_) {
    // The new scene's first frame is drawn (its textures made): the load is done.
    progress_until_frame_ = false;
    LoadProgress->setValue(100);
    QTimer::singleShot(0, this, [this] {
      if (!loading_) LoadProgress->hide();
    });
  }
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
  if (FloorObject) FloorObject->SetHidden(!ViewFloorItem->isChecked());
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
  if (WalkingMap()) {
    // The map holds the camera as it holds a player; + and - do nothing.
    const double ahead = DXInput->State(isUp) ? 6 : DXInput->State(isDown) ? -6 : 0;
    const D3DVECTOR v = WalkCamera(pos, static_cast<double>(std::sin(yaw) * ahead * dt),
                                   static_cast<double>(std::cos(yaw) * ahead * dt), static_cast<double>(dt));
    x = v.x;
    y = v.y;
    z = v.z;
    UpdatePacing();  // a fall keeps frames coming until it lands
  } else {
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
    y = std::max(
        y, static_cast<long double>(static_cast<float>(FloorLimit(static_cast<double>(x), static_cast<double>(z)))));
  }
  // Each direction keeps its limit: up to pi/4, down to pi/5.
  if (pitch > pi / 4)
    pitch = kMaxPitchUp;
  else if (pitch < -pi / 5)
    pitch = -kMaxPitchDown;
  D3DVECTOR np{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  D3DVECTOR cur;
  Scene->GetPosition(cur);
  if (np.x != cur.x || np.y != cur.y || np.z != cur.z) PlaceCamera(np);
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
  } catch (const std::exception& e) {
    LogMessage(std::string("the display could not be set up again on activation (tried again next time): ") + e.what());
  } catch (...) {
    LogMessage("the display could not be set up again on activation (tried again next time)");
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

// ---- events

bool TDXViewerForm::eventFilter(QObject* watched, QEvent* e) {
  // Closing from full screen goes back to the window first, so that the form
  // restorer (which sees the close after this filter) stores the window's own
  // place and not the screen's.
  if (watched == this && e->type() == QEvent::Close && DXDraw->FullScreen) {
    DXInput->ReleaseAllKeys();
    Guarded([this] { ToggleFullScreen(); });
  }
  if (watched == DXDraw && e->type() == QEvent::Resize) EmptyHint->setGeometry(DXDraw->rect());
  const bool ours =
      watched == DXDraw->GLWindow() || (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this);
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
      // A camera key typed into a tool bar control walks the camera, not
      // the control (a list would change its entry as well).
      const bool for_view =
          watched != DXDraw->GLWindow() && watched->isWidgetType() && !TakesTyping(watched) && DXInput->IsBound(vk);
      if (e->type() == QEvent::KeyPress) {
        DXInput->KeyDown(vk);
        const bool alt_enter =
            (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::AltModifier);
        if ((k->key() == Qt::Key_Escape && DXDraw->FullScreen) || alt_enter) {
          DXInput->ReleaseAllKeys();
          Guarded([this] { ToggleFullScreen(); });
          return true;
        }
        // Keys typed into the GL window do not reach the widgets' shortcut
        // map: run the menu command whose shortcut they are.
        if (watched == DXDraw->GLWindow()) {
          const QKeySequence typed(k->keyCombination());
          for (QAction* a : {OpenItem, OpenSceneItem, SaveAsItem, ExitItem, CopyItem, HomepageItem, QuickInfoItem,
                             FitToViewItem, PauseAction, StepBackAction, StepForwardAction, SlowerAction, FasterAction})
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
      if (for_view) return true;
    } else if (DXInput->IsBound(VirtualKeyOf(*k)) && watched != DXDraw->GLWindow() && watched->isWidgetType() &&
               !TakesTyping(watched)) {
      return true;  // its repeats too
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