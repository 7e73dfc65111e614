// The main window's full screen: the display-mode list on the tool bar,
// the switch between the window and the screen-covering display, and the
// keyboard grab and screen-saver inhibition that go with full screen.
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "app/thread_component.h"
#include "app/viewer_messages.h"
#include "core/strutil.h"

namespace kestrane {

// Keeps, in table order, each size that fits within the screen, each as two modes, 16 bits then
// 32. For a 1366x768 screen, 1366x768 stays but 1280x800 and 1400x1050 drop out, since 800 and
// 1050 exceed 768.
std::vector<TD3DSceneDisplayParam> UsualDisplayModes(int screen_width, int screen_height) {
  static const int kSizes[][2] = {{320, 200},   {320, 240},   {400, 300},   {512, 384},   {640, 400},   {640, 480},
                                  {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 800},  {1280, 960},
                                  {1280, 1024}, {1366, 768},  {1400, 1050}, {1440, 900},  {1600, 900},  {1600, 1200},
                                  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160}};
  std::vector<TD3DSceneDisplayParam> modes;
  for (const auto& s : kSizes)
    if (s[0] <= screen_width && s[1] <= screen_height)
      for (int bits : {16, 32}) modes.emplace_back(s[0], s[1], bits);
  return modes;
}

// Fills the mode list only while it is empty, so later calls just re-enable the draw thread. List
// row i pairs with DisplayModes[i], and ToggleFullScreen reads the mode through the list's index,
// so the two must be filled together and in the same order.
void TDXViewerForm::DXDrawInitialize() {
  if (DisplayModeBox->count() == 0) {
    // With no screen, the modes are limited to 1024x768.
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
      // Empty settings take 640, 480 and 16, so the stored choice always formats to a complete
      // mode text.
      if (SceneWidth->GetValue().IsEmpty()) SceneWidth->SetValue(TVariant(640));
      if (SceneHeight->GetValue().IsEmpty()) SceneHeight->SetValue(TVariant(480));
      if (SceneBitCount->GetValue().IsEmpty()) SceneBitCount->SetValue(TVariant(16));
      QString wanted =
          QString::fromStdString(Format(msg::kDisplayModeFmt, SceneWidth->GetValue().AsInteger(),
                                        SceneHeight->GetValue().AsInteger(), SceneBitCount->GetValue().AsInteger()));
      int i = DisplayModeBox->findText(wanted, Qt::MatchExactly);
      // A stored mode the list lacks, such as 1920x1080 on a smaller screen, falls back to 640x480
      // 16bit. That literal must equal what kDisplayModeFmt makes of 640, 480 and 16; otherwise i
      // stays -1, no row is chosen, and ToggleFullScreen then uses 640x480 at 16 bits.
      if (i < 0) i = DisplayModeBox->findText(QStringLiteral("640x480 16bit"), Qt::MatchExactly);
      DisplayModeBox->setCurrentIndex(i);
    });
    FocusDisplay();
  }
  DrawThread->SetEnabled(true);
}

void TDXViewerForm::ToggleFullScreen() {
  // The thread's earlier state is put back at the end, so a stopped thread stays stopped after the
  // switch.
  const bool was_enabled = DrawThread->Enabled();
  DrawThread->SetEnabled(false);
  // The thread is held and given up to one of its sleep periods, capped at 20 ms, before Finalize
  // releases the display it draws to.
  QThread::msleep(static_cast<unsigned long>(std::min(DrawThread->Sleep(), 20)));
  DXDraw->Finalize();
  if (DXDraw->FullScreen) {
    DXDraw->FullScreen = false;
    showNormal();
    // placement_ holds the windowed geometry saved on the way in, and is empty when none was
    // saved.
    if (!placement_.isEmpty()) restoreGeometry(placement_);
    DXDraw->SetCursorShape(Qt::ArrowCursor);
    QApplication::restoreOverrideCursor();
    menuBar()->show();
    MainToolBar->show();
    statusBar()->show();
    // The playback bar returns only while ActorObject is set.
    PlaybackBar->setVisible(ActorObject != nullptr);
    FocusDisplay();
    UnlockSystemKeys();
  } else {
    // The keys are grabbed before the mode is set up, and are released only after the window is
    // back to normal.
    LockSystemKeys();
    int i = DisplayModeBox->currentIndex();
    // An index of -1 (no row chosen) or one beyond DisplayModes falls back to 640x480 at 16 bits.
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
    // Saved while the window still has its normal frame and size, before the bars are hidden and
    // full screen is applied.
    placement_ = saveGeometry();
    menuBar()->hide();
    MainToolBar->hide();
    statusBar()->hide();
    PlaybackBar->hide();
    DXDraw->SetCursorShape(Qt::BlankCursor);
    DXDraw->FullScreen = true;
    showFullScreen();
    // Without a window manager nobody acts on the full-screen request: cover the screen ourselves.
    if (QScreen* s = screen()) setGeometry(s->geometry());
  }
  // The display is rebuilt for the new state in both directions; the scene then refreshes its view
  // and prepares again against the rebuilt display.
  DXDraw->Initialize();
  if (Scene) {
    Scene->RefreshView();
    Scene->Prepare();
  }
  DrawThread->SetEnabled(was_enabled);
  UpdatePlaybackView();  // the empty window's hint goes in full screen and comes back after
  DXDraw->RequestFrame();
}

void TDXViewerForm::LockSystemKeys() {
  // Repeat calls do nothing, so the grab and the inhibition are taken once per full-screen
  // session.
  if (keys_locked_) return;
  // Alt+Tab and the other keys stay with the program, and the screen saver stays away.
  DXDraw->GrabKeyboard(true);
  // The freedesktop screen-saver Inhibit call takes an application name and a reason, and answers
  // with a cookie that UnInhibit needs later.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
  call << QStringLiteral("kestrane") << QStringLiteral("Full screen 3D preview");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // Waits at most 1000 ms. With no bus, an error reply or an empty reply, the screen saver is
    // left alone and inhibited_ stays false.
    QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      inhibit_cookie_ = reply.arguments().first().toUInt();
      inhibited_ = true;
    }
  }
  // Set even when inhibition failed, so UnlockSystemKeys still releases the keyboard grab.
  keys_locked_ = true;
}

void TDXViewerForm::UnlockSystemKeys() {
  if (!keys_locked_) return;
  DXDraw->GrabKeyboard(false);
  // UnInhibit goes out only with a cookie from a successful Inhibit; its reply is not checked, and
  // inhibited_ is cleared either way.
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

}  // namespace kestrane
