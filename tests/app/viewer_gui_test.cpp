// The viewer's windows under Xvfb, driven by real key and mouse events: the
// open flow through the dialog with sydney.md2 and its skin, the movement
// trio, the camera keys on a clock the test drives, the floor switch, Save As
// in each format with its backup, Copy, the message boxes, the restored window
// place and the full-screen keys.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusTipEvent>
#include <QStyleOptionSlider>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/open_model_dialog.h"
#include "app/open_scene_dialog.h"
#include "app/quick_info.h"
#include "app/settings_store.h"
#include "app/status_label.h"
#include "app/thread_component.h"
#include "app/viewer_input.h"
#include "app/viewer_test_access.h"
#include "archives/doom_map.h"
#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/hooks.h"
#include "core/scope_guard.h"
#include "images/picture_formats.h"
#include "models/model.h"
#include "other_x_client.h"
#include "platform/registry/registry.h"
#include "scene/doom_map_import.h"
#include "scene/map_sky.h"
#include "scene/map_things.h"
#include "tests/archives/map_fixtures.h"
#include "tests/models/model_fixtures.h"
#include "tests/temp_dir.h"
#include "widgets/message_box.h"
#include "widgets/valid_edit.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kestrane {
namespace {

namespace fs = std::filesystem;

const QString kModel = QStringLiteral("/usr/share/assimp/models/MD2/sydney.md2");
const QString kSkin = QStringLiteral("/usr/share/assimp/models/MD2/sydney.bmp");
const float kFloor = static_cast<float>((11.5843344L - 35.7892151L) * 0.1f);  // sydney's sphere bottom x scale

// Runs each step on the next modal window of its kind, in order (a step may
// open the next one from inside itself).
class ModalScript {
 public:
  struct Step {
    std::function<bool(QWidget*)> is;
    std::function<void(QWidget*)> run;
  };
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (next_ >= steps_.size()) return;
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w == last_ || !steps_[next_].is(w)) return;
      last_ = w;
      // Run from a timer of its own: a step that opens the next window waits
      // inside this call, and a timer does not fire again while its slot runs.
      std::function<void(QWidget*)> run = steps_[next_++].run;
      QTimer::singleShot(0, w, [run, w] { run(w); });
    });
    timer_.start(30);
  }
  bool Done() const { return next_ == steps_.size(); }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  QWidget* last_ = nullptr;
  QTimer timer_;
};

template <class T>
ModalScript::Step On(std::function<void(T*)> f) {
  return {[](QWidget* w) { return qobject_cast<T*>(w) != nullptr; }, [f](QWidget* w) { f(qobject_cast<T*>(w)); }};
}

void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
void ClickText(QWidget* box, const QString& text) {
  for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == text) return Click(b);
  ADD_FAILURE() << "no button " << text.toStdString();
}
void TypeInto(QLineEdit* e, const QString& text) {
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
  QTest::keyClick(e, Qt::Key_Tab);  // leaving the edit
}
// Picks an item of a combo box by keyboard, as a user would.
void Pick(QComboBox* box, int index) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
}

// Picks an item of a tool bar list from its open list with the mouse (the
// keys of a closed tool bar list are the view's).
void PickFromList(QComboBox* box, int index) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_F4);  // opens the list
  QAbstractItemView* view = box->view();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  QTest::keyClick(view, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    setenv("KESTRANE_REGISTRY", (dir_ + "/reg.sqlite3").c_str(), 1);
    RegistryReset();
    clock_ = 1000.0;
    SetClockOverride([this] { return clock_; });
  }
  void TearDown() override {
    form_.reset();
    SetClockOverride(nullptr);
    RegistryReset();
  }
  TDXViewerForm& Show() {
    form_ = std::make_unique<TDXViewerForm>();
    form_->show();
    form_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    EXPECT_TRUE(WaitFrames(2));
    return *form_;
  }
  // Waits until n more frames have been drawn.
  bool WaitFrames(int n = 1) {
    const uint64_t target = form_->DXDraw->FramesPainted() + n;
    for (int i = 0; i < 300 && form_->DXDraw->FramesPainted() < target; ++i) {
      form_->DXDraw->RequestFrame();
      QTest::qWait(10);
    }
    return form_->DXDraw->FramesPainted() >= target;
  }
  // Opens sydney through the dialog, choosing the model by typing its name,
  // the movement from the list and the skin by typing.
  void OpenSydney(int movement = -1) {
    ModalScript script({On<TOpenMD2Form>([&](TOpenMD2Form* d) {
      TypeInto(d->ModelEdit->Edit, kModel);
      if (movement >= 0) {
        Pick(d->MovementBox, movement);
        emit d->MovementBox->activated(movement);
      }
      TypeInto(d->TextureEdit->Edit, kSkin);
      Click(d->OKBtn);
    })});
    form_->OpenItem->trigger();
    EXPECT_TRUE(script.Done());
    Activate();
  }
  // Without a window manager nobody gives the focus back when a dialog closes.
  void Activate() {
    form_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  D3DVECTOR Pos() {
    D3DVECTOR p;
    TestAccess(*form_).Scene()->GetPosition(p);
    return p;
  }
  D3DVECTOR Rot() {
    D3DVECTOR r;
    TestAccess(*form_).Scene()->GetRotation(r);
    return r;
  }
  // Holds key for seconds of the test's clock (one frame at the end).
  void Hold(Qt::Key key, double seconds, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWindow* w = form_->DXDraw->GLWindow();
    QTest::keyPress(w, key, mods);
    clock_ += seconds;
    EXPECT_TRUE(WaitFrames(1));
    QTest::keyRelease(w, key, mods);
    EXPECT_TRUE(WaitFrames(1));
  }
  std::vector<uint8_t> RawValue(const std::string& key, const std::string& name) {
    HKEY h = 0;
    std::vector<uint8_t> data;
    if (RegOpenKey(HKEY_CURRENT_USER, key, &h) != ERROR_SUCCESS) return data;
    uint32_t size = 0;
    if (RegQueryValueEx(h, name, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      data.resize(size);
      RegQueryValueEx(h, name, nullptr, data.data(), &size);
    }
    RegCloseKey(h);
    return data;
  }

  test::TempDir temp_{"viewer"};  // removed after TearDown
  std::string dir_;
  double clock_ = 1000.0;
  std::unique_ptr<TDXViewerForm> form_;
};

const std::string kFormKey = "Software\\Orvane\\Kestrane\\1.1\\DXViewerForm";

TEST_F(ViewerTest, StartsEmptyWithTheTrioHidden) {
  TDXViewerForm& f = Show();
  EXPECT_EQ(f.windowTitle(), "Kestrane");
  EXPECT_FALSE(f.MovementBoxAction->isVisible());
  EXPECT_FALSE(f.PrevMap->isVisible());
  EXPECT_FALSE(f.NextMap->isVisible());
  EXPECT_FALSE(f.MovementBox->isEnabled());
  EXPECT_TRUE(f.ViewFloorItem->isChecked());  // nothing stored: the floor is shown
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 0);
  // The display-mode list, with 640x480 16bit chosen and the defaults stored.
  EXPECT_EQ(f.DisplayModeBox->currentText(), "640x480 16bit");
  EXPECT_GE(f.DisplayModeBox->findText("1024x768 32bit"), 0);
  EXPECT_LT(f.DisplayModeBox->findText("1280x1024 16bit"), 0);  // larger than the screen
  EXPECT_EQ(RawValue(kFormKey, "SceneWidth"),
            std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0, 0, 0, 0, 0}));
  // The status panel shows the hint of what is under the pointer, else the title.
  EXPECT_EQ(f.StatusPanel->text(), " Kestrane");
  QStatusTipEvent tip(QStringLiteral("  Exit the program "));
  QApplication::sendEvent(&f, &tip);
  EXPECT_EQ(f.StatusPanel->text(), " Exit the program");
  QStatusTipEvent none{QString()};
  QApplication::sendEvent(&f, &none);
  EXPECT_EQ(f.StatusPanel->text(), " Kestrane");
}

TEST_F(ViewerTest, OpenFlowThroughTheDialog) {
  TDXViewerForm& f = Show();
  OpenSydney();
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kModel);
  EXPECT_EQ(TestAccess(f).ActorInfo().ModelName, kModel.toStdString());
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
  EXPECT_EQ(TestAccess(f).ActorInfo().UpdateRate, 100);
  EXPECT_TRUE(TestAccess(f).ActorInfo().Interpolate);
  // The list holds sydney's 16 movements, the first chosen (the dialog chose
  // it when the model's name was typed in).
  ASSERT_EQ(f.MovementBox->count(), 16);
  EXPECT_EQ(f.MovementBox->itemText(0), "stand");
  EXPECT_EQ(f.MovementBox->itemText(15), "death");
  EXPECT_EQ(f.MovementBox->currentIndex(), 0);
  EXPECT_TRUE(f.MovementBoxAction->isVisible());
  EXPECT_TRUE(f.MovementBox->isEnabled());
  EXPECT_FALSE(f.PrevMap->isEnabled());
  EXPECT_TRUE(f.NextMap->isEnabled());
  // Actor and floor, the floor at the bottom of the model's sphere.
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
  ASSERT_NE(TestAccess(f).FloorObject(), nullptr);
  EXPECT_FLOAT_EQ(TestAccess(f).FloorInfo().Corner0.y, kFloor);
  EXPECT_FLOAT_EQ(TestAccess(f).FloorInfo().Corner3.y, kFloor);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimStart, 0);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimEnd, 39);  // stand's frames
  // The camera went back to the origin, which is above floor height + 1.
  clock_ += 0.01;
  EXPECT_TRUE(WaitFrames(2));
  EXPECT_EQ(Pos().y, 0);
  EXPECT_EQ(Pos().x, 0);
  EXPECT_EQ(Pos().z, 0);
  // Sinking stops at floor height + 1.
  Hold(Qt::Key_Minus, 5.0, Qt::KeypadModifier);
  EXPECT_FLOAT_EQ(Pos().y, kFloor + 1.0f);
}

TEST_F(ViewerTest, CancelLeavesEverythingUnchanged) {
  TDXViewerForm& f = Show();
  OpenSydney(1);  // run0: 40-45
  clock_ += 0.5;
  Hold(Qt::Key_Up, 1.0);
  const D3DVECTOR pos = Pos();
  const TD3DActorInfo before = TestAccess(f).ActorInfo();
  const QString title = f.windowTitle();
  const int objects = TestAccess(f).Scene()->Objects.Count();
  ModalScript script({On<TOpenMD2Form>([](TOpenMD2Form* d) {
    TypeInto(d->AnimStartEdit, "7");
    TypeInto(d->TextureEdit->Edit, "/nowhere.pcx");
    d->UseInterpolationCheckBox->setChecked(false);
    Click(d->CancelBtn);
  })});
  f.OpenItem->trigger();
  EXPECT_TRUE(script.Done());
  Activate();
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimStart, before.AnimStart);
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], before.Textures[0]);
  EXPECT_EQ(TestAccess(f).ActorInfo().Interpolate, before.Interpolate);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimDuration, before.AnimDuration);
  EXPECT_EQ(f.windowTitle(), title);
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), objects);
  EXPECT_EQ(f.MovementBox->currentIndex(), 1);
  EXPECT_EQ(Pos().z, pos.z);
}

TEST_F(ViewerTest, MovementTrio) {
  TDXViewerForm& f = Show();
  OpenSydney(0);  // stand: 0-39, chosen in the dialog's list
  EXPECT_EQ(f.MovementBox->currentIndex(), 0);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimStart, 0);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimEnd, 39);
  EXPECT_FLOAT_EQ(TestAccess(f).ActorInfo().AnimDuration, 2.0f);  // the dialog's duration, unchanged
  EXPECT_FALSE(f.PrevMap->isEnabled());
  EXPECT_TRUE(f.NextMap->isEnabled());
  // Previous at the first movement does nothing.
  f.PrevMap->trigger();
  EXPECT_EQ(f.MovementBox->currentIndex(), 0);
  // Next: run0 40-45; the playing speed per frame stays: 5 * 2.0 / 39.
  QTest::mouseClick(f.MainToolBar->widgetForAction(f.NextMap), Qt::LeftButton);
  EXPECT_EQ(f.MovementBox->currentIndex(), 1);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimStart, 40);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimEnd, 45);
  EXPECT_FLOAT_EQ(TestAccess(f).ActorInfo().AnimDuration, static_cast<float>(5 * 2.0L / 39));
  EXPECT_TRUE(f.PrevMap->isEnabled());
  EXPECT_TRUE(f.NextMap->isEnabled());
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
  // Back to stand: 39 * (5 * 2 / 39) / 5 = 2 again.
  QTest::mouseClick(f.MainToolBar->widgetForAction(f.PrevMap), Qt::LeftButton);
  EXPECT_EQ(f.MovementBox->currentIndex(), 0);
  EXPECT_NEAR(TestAccess(f).ActorInfo().AnimDuration, 2.0f, 1e-6);
  EXPECT_FALSE(f.PrevMap->isEnabled());
  // Choosing the last in the list itself leaves the buttons as they were.
  f.resize(900, f.height());  // room for the whole tool bar
  QTest::qWait(50);
  PickFromList(f.MovementBox, 15);
  EXPECT_EQ(f.MovementBox->currentIndex(), 15);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimStart, 178);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimEnd, 197);
  EXPECT_FALSE(f.PrevMap->isEnabled());
  EXPECT_TRUE(f.NextMap->isEnabled());
  // Next at the last does nothing.
  f.NextMap->trigger();
  EXPECT_EQ(f.MovementBox->currentIndex(), 15);
  // A range that is not increasing: duration (E - S) / 5.
  TestAccess(f).ActorInfo().AnimStart = 5;
  TestAccess(f).ActorInfo().AnimEnd = 5;
  PickFromList(f.MovementBox, 14);  // crdeth: 173-177
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimStart, 173);
  EXPECT_FLOAT_EQ(TestAccess(f).ActorInfo().AnimDuration, (177 - 173) / 5.0f);
}

TEST_F(ViewerTest, CameraKeysMoveAndTurnByTheClock) {
  TDXViewerForm& f = Show();
  f.ResetPosition();
  clock_ += 0.001;
  EXPECT_TRUE(WaitFrames(2));
  EXPECT_FLOAT_EQ(Pos().y, 1.0f);  // empty scene: floor height 0, lifted to 1
  Hold(Qt::Key_Up, 1.0);           // 6 units along +z at yaw 0
  EXPECT_NEAR(Pos().z, 6.0f, 1e-4);
  EXPECT_NEAR(Pos().x, 0.0f, 1e-4);
  // Keypad 6 turns right: 120 degrees per second.
  Hold(Qt::Key_6, 0.75, Qt::KeypadModifier);
  EXPECT_NEAR(Rot().y, 3.14159265f / 2, 1e-4);
  Hold(Qt::Key_8, 1.0, Qt::KeypadModifier);  // keypad 8 walks too: now along +x
  EXPECT_NEAR(Pos().x, 6.0f, 1e-3);
  EXPECT_NEAR(Pos().z, 6.0f, 1e-3);
  Hold(Qt::Key_Down, 0.5);
  EXPECT_NEAR(Pos().x, 3.0f, 1e-3);
  // Left for 1.5 s turns by -pi from pi/2: wrapped into [-pi, pi].
  Hold(Qt::Key_Left, 1.5);
  EXPECT_NEAR(Rot().y, -3.14159265f / 2, 1e-4);
  // Keypad +/- lift and sink, never below floor height + 1.
  Hold(Qt::Key_Plus, 2.0, Qt::KeypadModifier);
  EXPECT_NEAR(Pos().y, 13.0f, 1e-3);
  Hold(Qt::Key_Minus, 1.0, Qt::KeypadModifier);
  EXPECT_NEAR(Pos().y, 7.0f, 1e-3);
  // (Not straight back to y 1: the scene ignores a move to the position it just left.)
  Hold(Qt::Key_Minus, 10.0, Qt::KeypadModifier);
  EXPECT_FLOAT_EQ(Pos().y, 1.0f);
  // The main keyboard's +, = and - too.
  Hold(Qt::Key_Plus, 0.5);
  EXPECT_NEAR(Pos().y, 4.0f, 1e-3);
  Hold(Qt::Key_Equal, 0.5);
  EXPECT_NEAR(Pos().y, 7.0f, 1e-3);
  Hold(Qt::Key_Minus, 0.25);
  EXPECT_NEAR(Pos().y, 5.5f, 1e-3);
  // Keypad 9 and PgUp look up (the pitch grows) up to pi/4; keypad 3 and
  // PgDn look down to pi/5.
  Hold(Qt::Key_9, 0.25, Qt::KeypadModifier);
  EXPECT_NEAR(Rot().x, 3.14159265f / 6, 1e-4);
  Hold(Qt::Key_PageUp, 5.0);
  EXPECT_FLOAT_EQ(Rot().x, 0.7853982f);
  Hold(Qt::Key_3, 0.25, Qt::KeypadModifier);
  EXPECT_NEAR(Rot().x, 0.7853982f - 3.14159265f / 6, 1e-4);
  Hold(Qt::Key_PageDown, 5.0);
  EXPECT_FLOAT_EQ(Rot().x, -0.62831855f);
  // Walking on stops at the edge.
  Hold(Qt::Key_Up, 100.0);
  EXPECT_FLOAT_EQ(Pos().x, -200.0f);
  // Keys do nothing while another window is active; the pause is not dropped.
  Hold(Qt::Key_Right, 0.75);  // facing +z again
  Hold(Qt::Key_Up, 1.0);
  const D3DVECTOR before = Pos();
  {
    test::OtherXClient other(f.winId());
    ASSERT_TRUE(other.ok());
    for (int i = 0; i < 100 && QGuiApplication::applicationState() == Qt::ApplicationActive; ++i) QTest::qWait(10);
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QTest::qWait(100);
    const uint64_t frames = f.DXDraw->FramesPainted();
    QTest::keyPress(f.DXDraw->GLWindow(), Qt::Key_Up);  // keys do nothing
    clock_ += 2.0;
    QTest::qWait(400);
    EXPECT_EQ(f.DXDraw->FramesPainted(), frames);  // nothing drawn while inactive
    EXPECT_EQ(Pos().z, before.z);
    f.DXInput->KeyDown(VK_UP);  // as if held through the pause
  }
  // Back: the first update covers the whole pause (2 s: 12 units, clamped at 200 z).
  Activate();
  clock_ += 0.001;
  EXPECT_TRUE(WaitFrames(2));
  f.DXInput->KeyUp(VK_UP);
  EXPECT_NEAR(Pos().z, std::min(200.0, before.z + 6 * 2.001), 1e-3);
}

// A key let go while another window of the program has the keyboard (a
// dialog, a message box) is let go for the camera too: it does not keep
// walking once the main window is back.
TEST_F(ViewerTest, KeyReleasedInAnotherWindowStopsTheCamera) {
  TDXViewerForm& f = Show();
  f.ResetPosition();
  clock_ += 0.001;
  EXPECT_TRUE(WaitFrames(2));
  QTest::keyPress(f.DXDraw->GLWindow(), Qt::Key_Up);
  clock_ += 1.0;
  EXPECT_TRUE(WaitFrames(1));
  const float walked = Pos().z;
  EXPECT_NEAR(walked, 6.0f, 1e-3);
  {
    QLineEdit other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyRelease(&other, Qt::Key_Up);
  }
  Activate();
  clock_ += 1.0;
  EXPECT_TRUE(WaitFrames(2));
  EXPECT_FLOAT_EQ(Pos().z, walked);
}

TEST_F(ViewerTest, FloorSwitchHidesTheFloorAndPersists) {
  {
    TDXViewerForm& f = Show();
    OpenSydney();
    ASSERT_NE(TestAccess(f).FloorObject(), nullptr);
    QMenu* view = f.menuBar()->findChildren<QMenu*>().at(2);
    ASSERT_EQ(view->title(), "&View");
    f.ViewFloorItem->trigger();  // the check mark goes
    EXPECT_FALSE(f.ViewFloorItem->isChecked());
    EXPECT_TRUE(TestAccess(f).FloorObject()->Hidden);  // at once, an idle view runs no camera update
    clock_ += 0.1;
    EXPECT_TRUE(WaitFrames(2));
    EXPECT_TRUE(TestAccess(f).FloorObject()->Hidden);
    EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);  // still built
    form_.reset();
  }
  EXPECT_EQ(RawValue(kFormKey, "ViewFloor"), std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  TDXViewerForm& again = Show();
  EXPECT_FALSE(again.ViewFloorItem->isChecked());
  again.ViewFloorItem->trigger();
  form_.reset();
  EXPECT_EQ(RawValue(kFormKey, "ViewFloor"), std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// A settings file that is not a database: every registry call fails. The
// program shows each error in its error box and goes on with its defaults,
// from start-up to closing the window.
TEST_F(ViewerTest, DamagedSettingsFileGivesErrorBoxesNotACrash) {
  const std::string bad = dir_ + "/damaged.sqlite3";
  {
    std::ofstream out(bad, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(i * 37 + 11));
  }
  setenv("KESTRANE_REGISTRY", bad.c_str(), 1);
  RegistryReset();
  QStringList errors;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != QStringLiteral("ErrorBox") || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    errors << box->text();
    QTimer::singleShot(0, box, [box] { ClickText(box, "OK"); });
  });
  answer.start(20);
  TDXViewerForm* f = nullptr;
  EXPECT_NO_THROW(form_ = std::make_unique<TDXViewerForm>());
  f = form_.get();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->ViewFloorItem->isChecked());  // the default when the setting cannot be read
  f->show();
  QTest::qWait(300);    // the display's set-up reads the mode settings: another error box
  f->activateWindow();  // without a window manager nobody gives the focus back after a box
  EXPECT_TRUE(QTest::qWaitForWindowActive(f));
  EXPECT_TRUE(WaitFrames(2));
  EXPECT_EQ(f->DisplayModeBox->currentText(), "640x480 16bit");  // as with nothing stored
  EXPECT_NO_THROW(f->close());                                   // the form restorer cannot store the place
  EXPECT_NO_THROW(form_.reset());
  EXPECT_GE(errors.size(), 3);
  for (const QString& e : errors)
    EXPECT_TRUE(e.startsWith("Cannot open key Software\\Orvane\\Kestrane\\1.1")) << e.toStdString();
}

// Saves through the real dialog: typed name, chosen filter, Save.
void SaveThroughDialog(TDXViewerForm& f, const QString& name, int filter) {
  ModalScript script({On<QFileDialog>([&](QFileDialog* d) {
    auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setCurrentIndex(filter - 1);
    emit types->activated(filter - 1);
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
  })});
  f.SaveAsItem->trigger();
  EXPECT_TRUE(script.Done());
}

TEST_F(ViewerTest, SaveAsWritesEachFormatWithABackup) {
  TDXViewerForm& f = Show();
  OpenSydney();
  EXPECT_TRUE(WaitFrames(3));
  const char* exts[] = {".bmp", ".ppm", ".m8", ".tga", ".png", ".jpg"};
  for (int i = 0; i < 6; ++i) {
    const std::string base = dir_ + "/shot" + std::to_string(i);
    SaveThroughDialog(f, QString::fromStdString(base), i + 1);  // no extension: the filter's is added
    const std::string file = base + exts[i];
    ASSERT_TRUE(fs::exists(file)) << file;
    TPicture picture;
    picture.LoadFromFile(file);
    EXPECT_EQ(picture.Width(), f.DXDraw->SurfaceWidth()) << file;
    EXPECT_EQ(picture.Height(), f.DXDraw->SurfaceHeight()) << file;
    // The floor (light grey) fills the bottom middle, the sky above is black.
    TBitmap& bmp = picture.Bitmap();
    bmp.SetPixelFormat(pf24bit);
    const uint8_t* low = bmp.ScanLine(bmp.Height() - 5) + 3 * 5;
    const uint8_t* high = bmp.ScanLine(3) + 3 * 5;
    EXPECT_GT(low[0], 100) << file;
    EXPECT_NEAR(low[0], low[2], exts[i] == std::string(".jpg") ? 2 : 0) << file;
    EXPECT_LT(high[0] + high[1] + high[2], 48) << file;  // M8's quantiser may give black a near-black entry
    // Saving again keeps the former file as .~ext.
    const auto old_size = fs::file_size(file);
    std::ofstream(file, std::ios::binary | std::ios::app) << "old";
    SaveThroughDialog(f, QString::fromStdString(base), i + 1);
    const std::string backup = base + ".~" + std::string(exts[i] + 1);
    ASSERT_TRUE(fs::exists(backup)) << backup;
    EXPECT_EQ(fs::file_size(backup), old_size + 3) << backup;
  }
  // The typed extension wins over the filter: shot.BMP with the PPM filter is a Windows bitmap.
  SaveThroughDialog(f, QString::fromStdString(dir_ + "/typed.BMP"), 2);
  std::ifstream typed(dir_ + "/typed.BMP", std::ios::binary);
  char magic[2] = {};
  typed.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "BM");
  // An unknown kind: the message, nothing written.
  QString shown;
  ModalScript script({On<QFileDialog>([&](QFileDialog* d) {
                        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        edit->setText(QString::fromStdString(dir_ + "/notes.txt"));
                        QTest::keyClick(edit, Qt::Key_Return);
                      }),
                      On<QMessageBox>([&](QMessageBox* m) {
                        shown = m->text();
                        EXPECT_EQ(m->windowTitle(), "Kestrane");
                        EXPECT_EQ(m->icon(), QMessageBox::Critical);
                        ClickText(m, "OK");
                      })});
  f.SaveAsItem->trigger();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(shown, "Can not determine file type!");
  EXPECT_FALSE(fs::exists(dir_ + "/notes.txt"));
  // A kind the codecs write (kestrane-tool convert makes PCX) but the Save As
  // filter does not offer is refused the same way.
  shown.clear();
  ModalScript refuse({On<QMessageBox>([&](QMessageBox* m) {
    shown = m->text();
    ClickText(m, "OK");
  })});
  EXPECT_FALSE(f.SaveViewAs(QString::fromStdString(dir_ + "/notes.pcx"), 1));
  EXPECT_TRUE(refuse.Done());
  EXPECT_EQ(shown, "Can not determine file type!");
  EXPECT_FALSE(fs::exists(dir_ + "/notes.pcx"));
}

TEST_F(ViewerTest, CopyPutsTheViewOnTheClipboard) {
  TDXViewerForm& f = Show();
  OpenSydney();
  EXPECT_TRUE(WaitFrames(3));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(f.DXDraw->GLWindow(), Qt::Key_C, Qt::ControlModifier);
  QImage image = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), f.DXDraw->SurfaceWidth());
  EXPECT_EQ(image.height(), f.DXDraw->SurfaceHeight());
  const QColor floor = image.pixelColor(5, image.height() - 5);
  EXPECT_GT(floor.red(), 100);
  EXPECT_EQ(floor.red(), floor.blue());
  EXPECT_EQ(image.pixelColor(5, 3), QColor(Qt::black));
  // The model stands in the middle: something neither black nor floor grey there.
  int model_pixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    QColor c = image.pixelColor(image.width() / 2, y);
    if (c != QColor(Qt::black) && c != floor) ++model_pixels;
  }
  EXPECT_GT(model_pixels, 20);
  EXPECT_EQ(f.ClipboardErrorMessageBox->Text, "Can not copy to clipboard an empty bitmap!");
  EXPECT_EQ(f.ClipboardErrorMessageBox->Flags(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

TEST_F(ViewerTest, OpenDialogMessages) {
  TDXViewerForm& f = Show();
  // MD3 is read now: an unknown kind is another extension.
  const std::string md3 = dir_ + "/model.obj";
  std::ofstream(md3) << "x";
  QStringList texts;
  auto record = [&](QMessageBox* m, const char* answer) {
    texts << m->text();
    EXPECT_EQ(m->windowTitle(), "Kestrane");
    ClickText(m, answer);
  };
  ModalScript script({
      On<TOpenMD2Form>([&](TOpenMD2Form* d) {
        EXPECT_EQ(d->windowTitle(), "Open MD2 Model");
        EXPECT_EQ(d->size(), QSize(325, 320));
        TypeInto(d->ModelEdit->Edit, QString());
        Click(d->OKBtn);
      }),
      On<QMessageBox>([&](QMessageBox* m) { record(m, "OK"); }),
      On<TOpenMD2Form>([&](TOpenMD2Form* d) {
        TypeInto(d->ModelEdit->Edit, QString::fromStdString(md3));
        Click(d->OKBtn);
      }),
      On<QMessageBox>([&](QMessageBox* m) { record(m, "OK"); }),
      On<TOpenMD2Form>([&](TOpenMD2Form* d) {
        TypeInto(d->ModelEdit->Edit, kModel);
        TypeInto(d->TextureEdit->Edit, QString());
        Click(d->OKBtn);
      }),
      On<QMessageBox>([&](QMessageBox* m) {
        EXPECT_EQ(m->icon(), QMessageBox::Question);
        record(m, "No");
      }),
      On<TOpenMD2Form>([&](TOpenMD2Form* d) {
        EXPECT_TRUE(d->isVisible());  // No kept it open
        EXPECT_EQ(d->ModelEdit->text(), kModel);
        Click(d->OKBtn);
      }),
      On<QMessageBox>([&](QMessageBox* m) { record(m, "Yes"); }),
  });
  f.OpenItem->trigger();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(texts, QStringList({"You must provide an MD2 model as an existing model on disk!", "Unknown model type!",
                                "You must provide a texture name as an existing file on disk",
                                "You must provide a texture name as an existing file on disk"}));
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kModel);  // Yes: opened with the skin found beside the model
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
}

TEST_F(ViewerTest, WindowPlaceRestoredFromTheRegistry) {
  {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, kFormKey, &h), ERROR_SUCCESS);
    const int32_t place[4] = {40, 30, 700, 500};
    ASSERT_EQ(RegSetValueEx(h, "SizeAndPosition", REG_BINARY, reinterpret_cast<const uint8_t*>(place), 16),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }
  TDXViewerForm& f = Show();
  EXPECT_EQ(f.pos(), QPoint(40, 30));
  EXPECT_EQ(f.size(), QSize(700, 500));
  f.move(60, 70);
  f.resize(640, 480);
  QTest::qWait(50);
  f.close();
  std::vector<uint8_t> raw = RawValue(kFormKey, "SizeAndPosition");
  ASSERT_EQ(raw.size(), 16u);
  int32_t b[4];
  std::memcpy(b, raw.data(), 16);
  EXPECT_EQ(b[0], 60);
  EXPECT_EQ(b[1], 70);
  EXPECT_EQ(b[2], 640);
  EXPECT_EQ(b[3], 480);
}

// A damaged place (sizes of two thousand million pixels, a corner far off
// every screen) used to bring the display connection down; the window now
// opens on the desktop.
TEST_F(ViewerTest, DamagedWindowPlaceStaysOnTheDesktop) {
  {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, kFormKey, &h), ERROR_SUCCESS);
    const int32_t place[4] = {-2000000000, 2000000000, 2000000000, 2000000000};
    ASSERT_EQ(RegSetValueEx(h, "SizeAndPosition", REG_BINARY, reinterpret_cast<const uint8_t*>(place), 16),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }
  TDXViewerForm& f = Show();
  const QRect desk = f.screen()->virtualGeometry();
  EXPECT_TRUE(desk.contains(f.geometry())) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
  EXPECT_EQ(f.size(), desk.size());
}

TEST_F(ViewerTest, FullScreenByAltEnterAndBackByEscape) {
  TDXViewerForm& f = Show();
  OpenSydney();
  const QRect normal = f.geometry();
  QWindow* gl = f.DXDraw->GLWindow();
  QTest::keyClick(gl, Qt::Key_Escape);  // in a window Escape does nothing
  EXPECT_FALSE(f.DXDraw->FullScreen);
  f.DisplayModeBox->setCurrentIndex(f.DisplayModeBox->findText("800x600 32bit"));
  QTest::keyClick(gl, Qt::Key_Return, Qt::AltModifier);
  EXPECT_TRUE(f.DXDraw->FullScreen);
  EXPECT_TRUE(f.SystemKeysLocked());
  EXPECT_EQ(f.DXDraw->SurfaceWidth(), 800);
  EXPECT_EQ(f.DXDraw->SurfaceHeight(), 600);
  QTest::qWait(200);
  EXPECT_EQ(f.geometry(), f.screen()->geometry());
  EXPECT_FALSE(f.menuBar()->isVisible());
  EXPECT_FALSE(f.MainToolBar->isVisible());
  EXPECT_TRUE(WaitFrames(2));
  // Copy works from the mode-sized picture.
  TBitmap shot;
  ASSERT_TRUE(f.DXDraw->CopySurface(shot));
  EXPECT_EQ(shot.Width(), 800);
  QTest::keyClick(gl, Qt::Key_Escape);
  EXPECT_FALSE(f.DXDraw->FullScreen);
  EXPECT_FALSE(f.SystemKeysLocked());
  QTest::qWait(200);
  EXPECT_TRUE(f.menuBar()->isVisible());
  EXPECT_EQ(f.geometry(), normal);
  // Alt+Enter toggles both ways.
  QTest::keyClick(gl, Qt::Key_Return, Qt::AltModifier);
  EXPECT_TRUE(f.DXDraw->FullScreen);
  QTest::keyClick(gl, Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
  EXPECT_FALSE(f.DXDraw->FullScreen);
  EXPECT_TRUE(WaitFrames(2));
  form_.reset();
  EXPECT_EQ(RawValue(kFormKey, "SceneWidth"),
            std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 0, 0, 0x20, 3, 0, 0, 0, 0, 0, 0}));  // 800 stored
}

// Leaving the program from full screen keeps the window's own place for the
// next start, not the screen it covered.
TEST_F(ViewerTest, ExitFromFullScreenStoresTheWindowPlace) {
  TDXViewerForm& f = Show();
  f.move(50, 60);
  f.resize(600, 420);
  QTest::qWait(100);
  const QRect normal = f.geometry();
  QWindow* gl = f.DXDraw->GLWindow();
  QTest::keyClick(gl, Qt::Key_Return, Qt::AltModifier);
  ASSERT_TRUE(f.DXDraw->FullScreen);
  QTest::qWait(200);
  ASSERT_EQ(f.geometry(), f.screen()->geometry());
  QTest::keyClick(gl, Qt::Key_X, Qt::ControlModifier);  // File > Exit
  EXPECT_FALSE(f.isVisible());
  EXPECT_FALSE(f.SystemKeysLocked());
  std::vector<uint8_t> raw = RawValue(kFormKey, "SizeAndPosition");
  ASSERT_EQ(raw.size(), 16u);
  int32_t b[4];
  std::memcpy(b, raw.data(), 16);
  EXPECT_EQ(QRect(b[0], b[1], b[2], b[3]), QRect(normal.topLeft(), normal.size()));
}

// The dialog on its own: browsing for the model, the movement list, the
// interpolation box for other model kinds, the 16-bit frame numbers.
TEST_F(ViewerTest, OpenDialogEditsTheRecord) {
  TD3DActorInfo record;
  record.AnimStart = 0;
  record.AnimEnd = 9;
  record.AnimDuration = 2.0f;
  record.Interpolate = true;
  record.Textures[5] = "kept";
  TOpenMD2Form d;
  d.LoadRecord(record);
  d.show();
  d.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  EXPECT_EQ(d.AnimSpeedEdit->text(), "2");
  EXPECT_EQ(d.MovementBox->count(), 0);
  EXPECT_FALSE(d.UseInterpolationCheckBox->isEnabled());  // no model yet
  // Browse: the first movement is chosen and its range fills the frame edits; the duration stays.
  ModalScript script({On<QFileDialog>([&](QFileDialog* fd) {
    EXPECT_EQ(fd->nameFilters(), QStringList({"Quake2 Models (*.md2)", "Models (*.md2 *.mdl *.md3 *.vrt *.x)",
                                              "Quake Models (*.mdl)", "Quake3 Models (*.md3)", "All files (*)"}));
    EXPECT_EQ(fd->selectedNameFilter(), "Quake2 Models (*.md2)");
    auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(kModel);
    QTest::keyClick(edit, Qt::Key_Return);
  })});
  Click(d.ModelEdit->Button);
  EXPECT_TRUE(script.Done());
  d.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  EXPECT_EQ(d.ModelEdit->text(), kModel);
  EXPECT_EQ(d.MovementBox->count(), 16);
  EXPECT_EQ(d.MovementBox->currentText(), "stand");
  EXPECT_EQ(d.AnimEndEdit->text(), "39");
  EXPECT_EQ(d.AnimSpeedEdit->text(), "2");
  EXPECT_TRUE(d.UseInterpolationCheckBox->isEnabled());
  // Picking a movement from the list.
  Pick(d.MovementBox, 2);
  emit d.MovementBox->activated(2);  // attack: 46-53
  EXPECT_EQ(d.AnimStartEdit->text(), "46");
  EXPECT_EQ(d.AnimEndEdit->text(), "53");
  // Another model without an "attack": the list is refilled, its first movement chosen.
  const QString x_model = QStringLiteral("/usr/share/assimp/models/X/anim_test.x");
  TypeInto(d.ModelEdit->Edit, x_model);
  EXPECT_EQ(d.MovementBox->currentIndex(), d.MovementBox->count() > 0 ? 0 : -1);
  EXPECT_FALSE(d.UseInterpolationCheckBox->isEnabled());
  EXPECT_FALSE(d.UseInterpolationCheckBox->isChecked());
  // Back to sydney: "attack" is not remembered any more (stand is chosen), the box is enabled but stays unchecked.
  TypeInto(d.ModelEdit->Edit, kModel);
  EXPECT_EQ(d.MovementBox->currentText(), "stand");
  EXPECT_EQ(d.AnimEndEdit->text(), "39");
  EXPECT_TRUE(d.UseInterpolationCheckBox->isEnabled());
  Pick(d.MovementBox, 2);
  TypeInto(d.ModelEdit->Edit, kModel);  // same model again keeps the choice
  EXPECT_EQ(d.MovementBox->currentText(), "attack");
  // Frame numbers keep their low 16 bits; no interpolation means update rate 5.
  TypeInto(d.AnimStartEdit, "65537");
  TypeInto(d.AnimEndEdit, "70000");
  TypeInto(d.AnimSpeedEdit, "1.5");
  TD3DActorInfo out = record;
  d.StoreRecord(out);
  EXPECT_EQ(out.AnimStart, 1);
  EXPECT_EQ(out.AnimEnd, 70000 - 65536);
  EXPECT_FLOAT_EQ(out.AnimDuration, 1.5f);
  EXPECT_FALSE(out.Interpolate);
  EXPECT_EQ(out.UpdateRate, 5);
  EXPECT_EQ(out.ModelName, kModel.toStdString());
  EXPECT_EQ(out.Textures[5], "kept");
  EXPECT_FLOAT_EQ(out.Scale, 0.1f);
  EXPECT_EQ(out.FixedDistance, 100);
  EXPECT_FLOAT_EQ(out.Position.z, 4.0f);
  // Letters in a number edit: reading it raises the edit's error.
  d.AnimSpeedEdit->BeepOnInvalid = false;
  d.AnimSpeedEdit->setText("abc");
  try {
    d.StoreRecord(out);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid validation text");
  }
  d.close();
}

TEST_F(ViewerTest, TheDialogReopensAtItsLastPosition) {
  {
    TOpenMD2Form d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.move(33, 44);
    QTest::qWait(50);
    d.reject();
  }
  TOpenMD2Form d;
  EXPECT_EQ(d.pos(), QPoint(33, 44));
  EXPECT_EQ(d.size(), QSize(325, 320));  // always its designed size
}

TEST_F(ViewerTest, CommandLineOpenAndHelpWindows) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, kSkin);
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kModel);
  EXPECT_EQ(f.MovementBox->currentText(), "stand");  // as the dialog would choose on browsing
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimStart, 0);
  EXPECT_EQ(TestAccess(f).ActorInfo().AnimEnd, 39);
  // The movement's range came through the frame edits, so one pass keeps the
  // default record's 2 seconds (not 39 * 2 / 9).
  EXPECT_FLOAT_EQ(TestAccess(f).ActorInfo().AnimDuration, 2.0f);
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
  EXPECT_EQ(f.ContactAddress(), "mailto:kestrane@example.org?subject=Kestrane");
  EXPECT_FALSE(f.HomePageAddress().isEmpty());
  // A model that is not there: the dialog's message, nothing opened.
  QString shown;
  {
    ModalScript missing({On<QMessageBox>([&](QMessageBox* m) {
      shown = m->text();
      ClickText(m, "OK");
    })});
    f.OpenModelDirect(QStringLiteral("/nowhere/model.md2"), kSkin);
    EXPECT_TRUE(missing.Done());
  }
  EXPECT_EQ(shown, "You must provide an MD2 model as an existing model on disk!");
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kModel);
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
  Activate();
  // The addresses are settings.
  f.HomePage->SetValue(TVariant("https://example.net/k"));
  EXPECT_EQ(f.HomePageAddress(), "https://example.net/k");
  QString info_text, about_title;
  ModalScript script({On<QDialog>([&](QDialog* q) {
                        info_text = q->windowTitle();
                        EXPECT_EQ(q->size(), QSize(351, 235));
                        q->accept();
                      }),
                      On<QDialog>([&](QDialog* a) {
                        about_title = a->windowTitle();
                        QTest::keyClick(a, Qt::Key_Return);
                      })});
  QTest::keyClick(f.DXDraw->GLWindow(), Qt::Key_F1);
  f.AboutItem->trigger();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(info_text, "Quick Info");
  EXPECT_EQ(about_title, "Kestrane");
}

// ---- finding skins, recent models, playback, mouse, Fit, laptop keys, drops, titles

const QString kFaerie = QStringLiteral("/usr/share/assimp/models/MD2/faerie.md2");

// Rows of the view (top-down RGB) from the display's surface.
TBitmap Surface(TDXViewerForm& f) {
  TBitmap b;
  EXPECT_TRUE(f.DXDraw->CopySurface(b));
  return b;
}

// The first row from the top, in column x, that shows the floor's grey.
int HorizonRow(TDXViewerForm& f, int x) {
  TBitmap b = Surface(f);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y) + 3 * x;
    if (p[0] > 100 && p[0] == p[1] && p[1] == p[2]) return y;
  }
  return -1;
}

TEST_F(ViewerTest, SkinsFoundWhenNoneIsGiven) {
  TDXViewerForm& f = Show();
  // Beside the model with its base name, and starting with it.
  f.OpenModelDirect(kModel, QString());
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
  ASSERT_NE(f.Actor(), nullptr);
  EXPECT_NE(f.Actor()->TexturePairs[0], nullptr);
  EXPECT_EQ(f.SkinPanel->text(), "Skin: sydney.bmp (found)");
  f.OpenModelDirect(kFaerie, QString());
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], "/usr/share/assimp/models/MD2/faerie2.bmp");
  EXPECT_EQ(f.SkinPanel->text(), "Skin: faerie2.bmp (found)");
  // A model naming models/players/x/skin.pcx, opened from another folder of the tree.
  const fs::path game = fs::path(dir_) / "baseq2";
  fs::create_directories(game / "models/players/x");
  fs::create_directories(game / "models/players/y");
  TBitmap pixels(16, 16, pf24bit);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pixels.SetPixel(x, y, 0x002828C8);
  std::unique_ptr<TGraphic> pcx = TPicture::CreateGraphic("pcx");
  pcx->Assign(pixels);
  pcx->SaveToFile((game / "models/players/x/skin.pcx").string());
  testing::MD2Builder b = testing::SimpleMD2(2, 3);
  b.skins = {"models/players/x/skin.pcx"};
  const std::vector<uint8_t> bytes = b.Build();
  const std::string model = (game / "models/players/y/tris.md2").string();
  std::ofstream(model, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  f.OpenModelDirect(QString::fromStdString(model), QString());
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], (game / "models/players/x/skin.pcx").string());
  ASSERT_NE(f.Actor(), nullptr);
  EXPECT_NE(f.Actor()->TexturePairs[0], nullptr);
  EXPECT_EQ(f.SkinPanel->text(), "Skin: skin.pcx (found)");
  // Nothing to find.
  fs::remove(game / "models/players/x/skin.pcx");
  f.OpenModelDirect(QString::fromStdString(model), QString());
  EXPECT_EQ(f.SkinPanel->text(), "No skin: none given and none found beside the model");
}

TEST_F(ViewerTest, ASkinThatCannotBeUsedIsSaid) {
  TDXViewerForm& f = Show();
  // Missing: the model is shown without it and the status bar says why.
  f.OpenModelDirect(kModel, QStringLiteral("/nowhere/skin.pcx"));
  ASSERT_NE(f.Actor(), nullptr);
  EXPECT_EQ(f.Actor()->TexturePairs[0], nullptr);
  EXPECT_EQ(f.SkinPanel->text(), "Skin skin.pcx not used: no such file");
  EXPECT_EQ(f.SkinPanel->toolTip(), "/nowhere/skin.pcx");
  // Broken: the picture's own message, and still the model, not an error box.
  const std::string bad = dir_ + "/bad.pcx";
  std::ofstream(bad, std::ios::binary) << "this is no picture at all, only some text";
  f.OpenModelDirect(kModel, QString::fromStdString(bad));
  ASSERT_NE(f.Actor(), nullptr);
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
  EXPECT_TRUE(f.SkinPanel->text().startsWith("Skin bad.pcx not used: ")) << f.SkinPanel->text().toStdString();
  EXPECT_GT(f.SkinPanel->text().size(), QString("Skin bad.pcx not used: ").size());
  // A model that cannot be read still gives its error (the skin is not blamed).
  const std::string broken = dir_ + "/broken.md2";
  std::ofstream(broken, std::ios::binary) << "IDP2 and nothing more";
  QString shown;
  ModalScript box({On<QMessageBox>([&](QMessageBox* m) {
    shown = m->text();
    ClickText(m, "OK");
  })});
  Guarded([&] { f.OpenModelDirect(QString::fromStdString(broken), kSkin); });
  EXPECT_TRUE(box.Done());
  EXPECT_EQ(shown, "Error loading model.");
}

TEST_F(ViewerTest, RecentModelsListedPrunedAndKeptAcrossARestart) {
  const std::string copy = dir_ + "/copy.md2";
  fs::copy_file(kModel.toStdString(), copy);
  auto texts = [](QMenu* m) {
    emit m->aboutToShow();
    QStringList t;
    for (QAction* a : m->actions()) t << a->text();
    return t;
  };
  {
    TDXViewerForm& f = Show();
    EXPECT_EQ(texts(f.RecentMenu), QStringList({"(none)"}));
    f.OpenModelDirect(QString::fromStdString(copy), kSkin);
    f.OpenModelDirect(kModel, QString());
    f.OpenModelDirect(kFaerie, QString());
    f.OpenModelDirect(kModel, QString());  // again: moves up, not listed twice
    EXPECT_EQ(texts(f.RecentMenu),
              QStringList({"&1 sydney.md2 (sydney.bmp)", "&2 faerie.md2 (faerie2.bmp)", "&3 copy.md2 (sydney.bmp)"}));
    form_.reset();  // the program ends
  }
  fs::remove(copy);
  TDXViewerForm& f = Show();
  EXPECT_EQ(texts(f.RecentMenu), QStringList({"&1 sydney.md2 (sydney.bmp)", "&2 faerie.md2 (faerie2.bmp)"}));
  EXPECT_GT(RawValue(kFormKey, "RecentModel3").size(), copy.size()) << "hidden, not deleted from the store";
  // Choosing an entry opens it.
  f.RecentMenu->actions().at(1)->trigger();
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kFaerie);
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], "/usr/share/assimp/models/MD2/faerie2.bmp");
  EXPECT_EQ(texts(f.RecentMenu).first(), "&1 faerie.md2 (faerie2.bmp)");
  // The file back (a drive mounted again): listed again.
  fs::copy_file(kModel.toStdString(), copy);
  EXPECT_EQ(texts(f.RecentMenu).last(), "&3 copy.md2 (sydney.bmp)");
}

TEST_F(ViewerTest, ARelativeNameSurvivesARestartFromAnotherFolder) {
  const QString was = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/usr/share/assimp/models/MD2")));
  {
    TDXViewerForm& f = Show();
    f.OpenModelDirect(QStringLiteral("sydney.md2"), QStringLiteral("sydney.bmp"));  // kestrane sydney.md2 sydney.bmp
    EXPECT_EQ(f.windowTitle(), "Kestrane - sydney.md2");
    form_.reset();
  }
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_)));
  TDXViewerForm& f = Show();
  emit f.RecentMenu->aboutToShow();
  ASSERT_FALSE(f.RecentMenu->actions().isEmpty());
  EXPECT_EQ(f.RecentMenu->actions().at(0)->text(), "&1 sydney.md2 (sydney.bmp)");
  f.RecentMenu->actions().at(0)->trigger();
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kModel);
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
  QDir::setCurrent(was);
}

TEST_F(ViewerTest, PauseStepAndSpeedOnTheActorsClock) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, kSkin);  // stand: frames 0-39 in 2 s, 20 a second
  Activate();
  QWindow* w = f.DXDraw->GLWindow();
  auto frame = [&] {
    EXPECT_TRUE(WaitFrames(1));
    return static_cast<int>(f.Actor()->CurrentFrame());
  };
  EXPECT_EQ(frame(), 0);
  clock_ += 0.5;
  EXPECT_EQ(frame(), 10);
  EXPECT_EQ(f.PlaybackPanel->text(), "stand  frame 10 (0-39)  x1");
  EXPECT_EQ(f.FrameSlider->value(), 10);
  QTest::keyClick(w, Qt::Key_Space);
  clock_ += 1.0;
  EXPECT_EQ(frame(), 10);
  EXPECT_EQ(f.PlaybackPanel->text(), "stand  frame 10 (0-39)  x1  paused");
  // Paused and nothing held: the pacers stand and no frame is asked for.
  EXPECT_FALSE(f.DXTimer->isActive());
  EXPECT_TRUE(f.DrawThread->Held());
  QTest::qWait(50);  // a paint the test itself asked for may still come
  const uint64_t painted = f.DXDraw->FramesPainted();
  QTest::qWait(200);
  EXPECT_EQ(f.DXDraw->FramesPainted(), painted);
  // Steps: one forward, two back, and around the ends of the range.
  QTest::keyClick(w, Qt::Key_Period);
  EXPECT_EQ(frame(), 11);
  QTest::keyClick(w, Qt::Key_Comma);
  QTest::keyClick(w, Qt::Key_Comma);
  EXPECT_EQ(frame(), 9);
  for (int i = 0; i < 10; ++i) QTest::keyClick(w, Qt::Key_Comma);
  EXPECT_EQ(frame(), 39);
  QTest::keyClick(w, Qt::Key_Period);
  EXPECT_EQ(frame(), 0);
  QTest::keyClick(w, Qt::Key_Period);
  // Resume: on from frame 1 at 20 frames a second; then twice as fast, then a
  // quarter, bounded at both ends.
  QTest::keyClick(w, Qt::Key_Space);
  EXPECT_TRUE(f.DXTimer->isActive());
  clock_ += 0.25;
  EXPECT_EQ(frame(), 6);
  QTest::keyClick(w, Qt::Key_BracketRight);
  clock_ += 0.25;
  EXPECT_EQ(frame(), 16);
  EXPECT_EQ(f.PlaybackPanel->text(), "stand  frame 16 (0-39)  x2");
  for (int i = 0; i < 5; ++i) QTest::keyClick(w, Qt::Key_BracketLeft);
  EXPECT_EQ(TestAccess(f).Playback().Speed(), 0.25);
  clock_ += 1.0;
  EXPECT_EQ(frame(), 21);
  for (int i = 0; i < 9; ++i) QTest::keyClick(w, Qt::Key_BracketRight);
  EXPECT_EQ(TestAccess(f).Playback().Speed(), 4.0);
  clock_ += 0.25;
  EXPECT_EQ(frame(), 1);  // 21 + 20, wrapped in 0-39
  // The next movement starts at its first frame, at the speed chosen.
  f.NextMap->trigger();
  EXPECT_EQ(frame(), 40);
  EXPECT_EQ(f.FrameSlider->minimum(), 40);
  EXPECT_EQ(f.FrameSlider->maximum(), 45);
}

TEST_F(ViewerTest, TheSliderScrubs) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, kSkin);
  Activate();
  ASSERT_TRUE(WaitFrames(1));
  QSlider* s = f.FrameSlider;
  ASSERT_TRUE(s->isVisible());
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = opt.sliderValue = s->value();
  const QPoint handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
  QTest::mousePress(s, Qt::LeftButton, {}, handle);
  ASSERT_TRUE(s->isSliderDown());
  // Dragged along: the actor follows the slider, and holds while the slider is held.
  QPoint at = handle;
  for (int i = 0; i < 10 && s->value() < 25; ++i) {
    at += QPoint(s->width() / 20, 0);
    QTest::mouseMove(s, at);
  }
  const int chosen = s->value();
  EXPECT_GT(chosen, 5);
  clock_ += 1.0;
  ASSERT_TRUE(WaitFrames(1));
  EXPECT_EQ(f.Actor()->CurrentFrame(), chosen);
  QTest::mouseRelease(s, Qt::LeftButton, {}, at);
  ASSERT_TRUE(WaitFrames(1));
  EXPECT_EQ(f.Actor()->CurrentFrame(), chosen);
  clock_ += 0.25;  // playing on from there
  ASSERT_TRUE(WaitFrames(1));
  EXPECT_EQ(f.Actor()->CurrentFrame(), (chosen + 5) % 40);
  EXPECT_EQ(s->value(), (chosen + 5) % 40);
}

TEST_F(ViewerTest, MouseTurnsSlidesAndWalks) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, kSkin);
  Activate();
  QWindow* w = f.DXDraw->GLWindow();
  const QPoint c(w->width() / 2, w->height() / 2);
  // Left drag: 100 pixels right turns right by 0.5, 40 pixels up looks up by 0.2.
  QTest::mousePress(w, Qt::LeftButton, {}, c);
  QTest::mouseMove(w, c + QPoint(50, -20));
  QTest::mouseMove(w, c + QPoint(100, -40));
  QTest::mouseRelease(w, Qt::LeftButton, {}, c + QPoint(100, -40));
  EXPECT_NEAR(Rot().y, 0.5f, 1e-5);
  EXPECT_NEAR(Rot().x, 0.2f, 1e-5);
  // Up to the pitch limit and no further.
  QTest::mousePress(w, Qt::LeftButton, {}, c);
  QTest::mouseMove(w, c + QPoint(0, -300));
  QTest::mouseRelease(w, Qt::LeftButton, {}, c + QPoint(0, -300));
  EXPECT_FLOAT_EQ(Rot().x, 0.7853982f);
  f.ResetPosition();
  // The wheel walks along the heading: two notches forward, one back.
  QWheelEvent forward(QPointF(c), w->mapToGlobal(QPointF(c)), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &forward);
  const double step = f.WheelStep();
  EXPECT_NEAR(step, f.Actor()->Model->Radius * 0.1 / 5, 1e-5) << "a fifth of sydney's radius";
  EXPECT_NEAR(Pos().z, 2 * step, 1e-5);
  QWheelEvent back(QPointF(c), w->mapToGlobal(QPointF(c)), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &back);
  EXPECT_NEAR(Pos().z, step, 1e-5);
  // Right drag slides: the scene follows the pointer, so the camera goes left and up.
  QTest::mousePress(w, Qt::RightButton, {}, c);
  QTest::mouseMove(w, c + QPoint(50, 100));
  QTest::mouseRelease(w, Qt::RightButton, {}, c + QPoint(50, 100));
  EXPECT_NEAR(Pos().x, -1.0f, 1e-5);
  EXPECT_NEAR(Pos().y, 2.0f, 1e-5);
  EXPECT_NEAR(Pos().z, step, 1e-5);
}

double ActorRows(TDXViewerForm& f);

TEST_F(ViewerTest, FitBringsASmallModelIntoView) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(QStringLiteral("/usr/share/assimp/models/X/anim_test.x"), QString());
  Activate();
  clock_ += 0.01;
  // The model's rows: those that change when it is hidden.
  auto model_rows = [&] {
    EXPECT_TRUE(WaitFrames(2));
    return ActorRows(f);
  };
  const double before = model_rows();
  EXPECT_LT(before, 0.2);
  QTest::keyClick(f.DXDraw->GLWindow(), Qt::Key_Home);
  const double after = model_rows();
  EXPECT_GT(after, 0.45) << before;
  EXPECT_GT(after, 3 * before);
  // The camera kept its lowest height (1 above the floor) and looks down at the model.
  EXPECT_GE(Pos().y, TestAccess(f).FloorInfo().Corner0.y + 1.0f - 1e-5f);
  EXPECT_LT(Rot().x, 0.0f);
  EXPECT_GE(Rot().x, -0.62831855f);
  // Reset position is still the origin.
  f.ResetPositionButton->trigger();
  EXPECT_EQ(Pos().z, 0.0f);
}

TEST_F(ViewerTest, PageUpLooksUp) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, kSkin);
  Activate();
  clock_ += 0.01;
  ASSERT_TRUE(WaitFrames(2));
  const int level = HorizonRow(f, 5);
  ASSERT_GT(level, 0);
  Hold(Qt::Key_PageUp, 0.1);
  const int up = HorizonRow(f, 5);
  EXPECT_GT(up, level + 5) << "looking up, the horizon goes down in the frame";
  Hold(Qt::Key_3, 0.2, Qt::KeypadModifier);
  EXPECT_LT(HorizonRow(f, 5), level - 5);
}

TEST_F(ViewerTest, DroppedFilesOpenAModelOrBecomeItsSkin) {
  TDXViewerForm& f = Show();
  QWindow* w = f.DXDraw->GLWindow();
  auto drop = [&](const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const QPointF at(w->width() / 2, w->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    const bool accepted = enter.isAccepted();
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dropped);
    return accepted;
  };
  // A picture with no model shown, and a file of neither kind, are refused.
  EXPECT_FALSE(drop({QString::fromStdString(dir_ + "/notes.txt")}));
  EXPECT_TRUE(drop({kSkin}));
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 0);
  // A model: opened with its skin found and its first movement.
  EXPECT_TRUE(drop({kFaerie}));
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kFaerie);
  EXPECT_EQ(f.MovementBox->currentText(), "stand");
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], "/usr/share/assimp/models/MD2/faerie2.bmp");
  EXPECT_FLOAT_EQ(TestAccess(f).ActorInfo().AnimDuration, 2.0f);
  // A picture while it is shown: the new skin.
  EXPECT_TRUE(drop({kSkin}));
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
  EXPECT_EQ(f.SkinPanel->text(), "Skin: sydney.bmp");
  // A model and a picture together: the model with that picture.
  EXPECT_TRUE(drop({kSkin, kModel}));
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kModel);
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
}

TEST_F(ViewerTest, TitlesAreTheProgramsOwn) {
  TDXViewerForm& f = Show();
  EXPECT_EQ(test::ServerWindowTitle(f.winId()), "Kestrane");
  f.OpenModelDirect(kModel, kSkin);
  QTest::qWait(50);
  EXPECT_EQ(test::ServerWindowTitle(f.winId()), "Kestrane - " + kModel.toStdString());
  std::string dialog_title, file_dialog_title;
  ModalScript script({On<TOpenMD2Form>([&](TOpenMD2Form* d) {
                        dialog_title = test::ServerWindowTitle(d->winId());
                        Click(d->ModelEdit->Button);
                      }),
                      On<QFileDialog>([&](QFileDialog* fd) {
                        file_dialog_title = test::ServerWindowTitle(fd->winId());
                        fd->reject();
                      }),
                      On<TOpenMD2Form>([&](TOpenMD2Form* d) { Click(d->CancelBtn); })});
  f.OpenItem->trigger();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(dialog_title, "Open MD2 Model");
  EXPECT_EQ(file_dialog_title.find("Kestrane"), std::string::npos) << file_dialog_title;
}

// ---- scene files and game-WAD maps

const QString kWad = QStringLiteral("/usr/share/games/doom/freedoom2.wad");

// Distinct colours in a band of rows of the view (top and bottom as parts of its height).
int ColoursIn(const TBitmap& b, double top, double bottom) {
  std::set<uint32_t> seen;
  for (int y = static_cast<int>(b.Height() * top); y < static_cast<int>(b.Height() * bottom); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) seen.insert(p[3 * x] | (p[3 * x + 1] << 8) | (p[3 * x + 2] << 16));
  }
  return static_cast<int>(seen.size());
}

// MAP01 as the viewer shows it after a load: the first room from the player
// start with textured walls and floor, the movement tool bar there but
// disabled, no actor or floor record, and walking forward changing the view.
void ExpectMap01Shown(TDXViewerForm& f, const std::function<bool(int)>& wait_frames,
                      const std::function<void(Qt::Key, double)>& hold) {
  EXPECT_EQ(f.ShownKind(), TDXViewerForm::TShownKind::Map);
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kWad + " (MAP01)");
  EXPECT_TRUE(f.MovementBoxAction->isVisible());
  EXPECT_FALSE(f.MovementBoxAction->isEnabled());
  EXPECT_FALSE(f.MovementBox->isEnabled());
  EXPECT_FALSE(f.PrevMap->isEnabled());  // MAP01 is the WAD's first map, MAP02 follows
  EXPECT_TRUE(f.NextMap->isEnabled());
  EXPECT_EQ(f.Actor(), nullptr);
  EXPECT_FALSE(f.PlaybackBar->isVisible());
  EXPECT_GT(TestAccess(f).Scene()->Objects.Count(), 10);
  TMapView start;
  ASSERT_TRUE(MapPlayerView(kWad.toStdString(), "MAP01", 32, start));
  D3DVECTOR p, r;
  TestAccess(f).Scene()->GetPosition(p);
  TestAccess(f).Scene()->GetRotation(r);
  EXPECT_FLOAT_EQ(p.x, start.position.x);
  EXPECT_FLOAT_EQ(p.z, start.position.z);
  EXPECT_FLOAT_EQ(r.y, start.rotation.y);
  ASSERT_TRUE(wait_frames(3));
  // Drawn by what the map's BSP says is in view, as render-scene draws it.
  ASSERT_TRUE(TestAccess(f).Scene()->MapDrawing);
  ASSERT_TRUE(TestAccess(f).Scene()->MapDrawing->Culls());
  EXPECT_GT(TestAccess(f).Scene()->MapDrawing->LastPolygonsDrawn(), 0);
  EXPECT_LT(TestAccess(f).Scene()->MapDrawing->Visibility()->SubsectorsVisited(),
            TestAccess(f).Scene()->MapDrawing->Visibility()->SubsectorCount());
  TBitmap before;
  ASSERT_TRUE(f.DXDraw->CopySurface(before));
  // Textures, not flat shades: many colours where the walls are and where the floor is.
  EXPECT_GT(ColoursIn(before, 0.3, 0.6), 200);
  EXPECT_GT(ColoursIn(before, 0.8, 1.0), 100);
  hold(Qt::Key_Up, 1.0);
  TestAccess(f).Scene()->GetPosition(p);
  EXPECT_GT(std::hypot(p.x - start.position.x, p.z - start.position.z), 5.0);
  TBitmap after;
  ASSERT_TRUE(f.DXDraw->CopySurface(after));
  ASSERT_EQ(after.Height(), before.Height());
  int changed = 0;
  for (int y = 0; y < after.Height(); ++y)
    changed += std::memcmp(after.ScanLine(y), before.ScanLine(y), 3 * after.Width()) != 0;
  EXPECT_GT(changed, after.Height() / 2);
}

// View > "Show things": on by default. A map comes with its sky and things;
// the switch takes the shown map's sprites away at once, and the choice is
// kept for the next start and the next map.
TEST_F(ViewerTest, ShowThingsSwitchesTheMapsSpritesAndPersists) {
  {
    TDXViewerForm& f = Show();
    EXPECT_TRUE(f.ShowThingsItem->isChecked());  // nothing stored
    ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP01")));
    ASSERT_NE(TestAccess(f).Scene()->MapSky, nullptr);
    ASSERT_NE(TestAccess(f).Scene()->MapThings, nullptr);
    EXPECT_GT(TestAccess(f).Scene()->MapThings->Placed().size(), 10u);
    EXPECT_TRUE(TestAccess(f).Scene()->ShowMapThings);
    f.ShowThingsItem->trigger();
    EXPECT_FALSE(f.ShowThingsItem->isChecked());
    EXPECT_FALSE(TestAccess(f).Scene()->ShowMapThings);
    clock_ += 0.1;
    EXPECT_TRUE(WaitFrames(2));
    form_.reset();
  }
  EXPECT_EQ(RawValue(kFormKey, "ShowThings"), std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  TDXViewerForm& again = Show();
  EXPECT_FALSE(again.ShowThingsItem->isChecked());
  ASSERT_TRUE(again.OpenSceneDirect(kWad, QStringLiteral("MAP01")));
  EXPECT_FALSE(TestAccess(again).Scene()->ShowMapThings);
}

TEST_F(ViewerTest, MapOpenedThroughTheDialogIsShownAndWalked) {
  TDXViewerForm& f = Show();
  OpenSydney();
  QStringList listed;
  ModalScript script({On<QFileDialog>([&](QFileDialog* d) {
                        EXPECT_EQ(d->objectName(), "OpenSceneDialog");
                        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        ASSERT_NE(edit, nullptr);
                        edit->setText(kWad);
                        QTest::keyClick(edit, Qt::Key_Return);
                      }),
                      On<QDialog>([&](QDialog* d) {
                        auto* list = d->findChild<QListWidget*>(QStringLiteral("EntryList"));
                        ASSERT_NE(list, nullptr);
                        for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
                        list->setCurrentRow(0);
                        ClickText(d, "OK");
                      })});
  f.OpenSceneItem->trigger();
  EXPECT_TRUE(script.Done());
  Activate();
  // Each map with its sector and line counts (MAP01 of freedoom2 as the file holds it).
  ASSERT_EQ(listed.size(), 32);
  EXPECT_TRUE(listed[0].startsWith("MAP01  (")) << listed[0].toStdString();
  EXPECT_TRUE(listed[31].startsWith("MAP32  (")) << listed[31].toStdString();
  const TDoomMap map01 = ReadDoomMap(kWad.toStdString(), "MAP01", TWadKind::Doom);
  EXPECT_EQ(listed[0],
            QStringLiteral("MAP01  (%1 sectors, %2 lines)").arg(map01.sectors.size()).arg(map01.lines.size()));
  ExpectMap01Shown(
      f, [this](int n) { return WaitFrames(n); }, [this](Qt::Key k, double s) { Hold(k, s); });
  // The walk box holds the whole map, and the floor limit follows the sector
  // under the camera: at each thing, the floor of its sector + 1.
  for (const TMapVertex& v : map01.vertices) {
    ASSERT_GE(v.x / 32.0, f.WalkMinX());
    ASSERT_LE(v.x / 32.0, f.WalkMaxX());
    ASSERT_GE(v.y / 32.0, f.WalkMinZ());
    ASSERT_LE(v.y / 32.0, f.WalkMaxZ());
  }
  std::set<int32_t> floors;
  for (const TMapThing& t : map01.things) {
    const int s = SectorAt(map01, t.x, t.y);
    if (s < 0) continue;
    floors.insert(map01.sectors[s].floor);
    EXPECT_FLOAT_EQ(f.FloorLimit(t.x / 32.0, t.y / 32.0), MapToScene(0, 0, map01.sectors[s].floor, 32).y + 1.0f);
  }
  EXPECT_GT(floors.size(), 2u) << "things stand on floors of several heights";
  // Flying through walls, sinking stops at the floor under the camera.
  f.WalkThroughWallsItem->setChecked(true);
  Hold(Qt::Key_Minus, 20.0, Qt::KeypadModifier);
  const D3DVECTOR low = Pos();
  EXPECT_FLOAT_EQ(low.y, static_cast<float>(f.FloorLimit(low.x, low.z)));
  // Save As writes the map's view as it does a model's.
  const std::string shot = dir_ + "/map.bmp";
  ASSERT_TRUE(f.SaveViewAs(QString::fromStdString(shot), 1));
  TBitmap saved;
  saved.LoadFromFile(shot);
  EXPECT_EQ(saved.Width(), f.DXDraw->width());
  EXPECT_GT(ColoursIn(saved, 0.3, 0.6), 200);
  // A model opened afterwards has today's limits and floor again.
  OpenSydney();
  EXPECT_EQ(f.ShownKind(), TDXViewerForm::TShownKind::Model);
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
  EXPECT_EQ(f.WalkMaxX(), 200);
  EXPECT_EQ(f.WalkMinZ(), -200);
  EXPECT_TRUE(f.MovementBoxAction->isEnabled());
  EXPECT_TRUE(f.MovementBox->isEnabled());
  EXPECT_FLOAT_EQ(f.FloorLimit(50, 50), kFloor + 1.0f);
}

// A key held for seconds of the test's clock, a frame every 15th of a second.
void HoldInFrames(TDXViewerForm& f, double& clock, const std::function<bool(int)>& wait_frames, Qt::Key key,
                  double seconds) {
  QWindow* w = f.DXDraw->GLWindow();
  QTest::keyPress(w, key);
  for (int i = 0; i < static_cast<int>(seconds * 15); ++i) {
    clock += 1.0 / 15;
    ASSERT_TRUE(wait_frames(1));
  }
  QTest::keyRelease(w, key);
  ASSERT_TRUE(wait_frames(1));
}

TEST_F(ViewerTest, AMapIsWalkedAsAPlayerWalksIt) {
  TDXViewerForm& f = Show();
  ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP01")));
  Activate();
  const TDoomMap& map = f.ShownMap();
  const auto wait = [this](int n) { return WaitFrames(n); };
  // Where the camera stands: the sector under it, and its eyes 41 over that floor.
  auto inside = [&](const char* when) {
    SCOPED_TRACE(when);
    const D3DVECTOR p = Pos();
    const int sector = SectorAt(map, p.x * 32.0, p.z * 32.0);
    ASSERT_GE(sector, 0) << "outside the map at " << p.x * 32 << ", " << p.z * 32;
    const double floor = map.sectors[static_cast<size_t>(sector)].floor;
    EXPECT_NEAR(p.y, MapToScene(0, 0, f.MapWalkState().z + kWalkEyeHeight, 32).y, 1e-4);
    EXPECT_GE(f.MapWalkState().z, floor);
  };
  EXPECT_FALSE(f.WalkThroughWallsItem->isChecked());
  const D3DVECTOR start = Pos();
  HoldInFrames(f, clock_, wait, Qt::Key_Up, 5);
  inside("after Up held for 5 s");
  // It went somewhere, and less far than 5 s of flight: a wall held it.
  const double walked = std::hypot(Pos().x - start.x, Pos().z - start.z);
  EXPECT_GT(walked, 2.0);
  EXPECT_LT(walked, 5 * 6 - 1);
  // The wheel walks too, held by the same walls: 100 notches at once.
  f.MouseWheel(100);
  inside("after 100 wheel notches");
  // + and - do nothing while walking.
  const D3DVECTOR before = Pos();
  Hold(Qt::Key_Plus, 2.0, Qt::KeypadModifier);
  Hold(Qt::Key_Minus, 2.0, Qt::KeypadModifier);
  EXPECT_EQ(Pos().y, before.y);
  // Turned about, walking on: still inside.
  Hold(Qt::Key_Left, 0.7);
  HoldInFrames(f, clock_, wait, Qt::Key_Up, 3);
  inside("after turning and walking on");
  // Flying, the same 5 s from the start go through a wall.
  f.WalkThroughWallsItem->setChecked(true);
  f.ResetPositionButton->trigger();
  Hold(Qt::Key_Up, 5);
  // Its straight path crossed a line a player cannot pass.
  const double start_floor = map.sectors[SectorAt(map, start.x * 32.0, start.z * 32.0)].floor;
  EXPECT_GT(
      test::BlockingLinesCrossed(map, start.x * 32.0, start.z * 32.0, Pos().x * 32.0, Pos().z * 32.0, start_floor), 0)
      << "the flight went through no wall";
  // The switch is remembered.
  form_.reset();
  TDXViewerForm& g = Show();
  EXPECT_TRUE(g.WalkThroughWallsItem->isChecked());
  g.WalkThroughWallsItem->setChecked(false);
  form_.reset();
  EXPECT_FALSE(Show().WalkThroughWallsItem->isChecked());
}

// View > "Pixelated textures": MAP01's walls close up turn from smooth to
// crisp texels (fewer colours in the frame), and the switch is remembered.
TEST_F(ViewerTest, PixelatedTexturesChangeTheMapsLookAndPersist) {
  TDXViewerForm& f = Show();
  EXPECT_FALSE(f.PixelatedTexturesItem->isChecked());
  ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP01")));
  Activate();
  auto colours = [&] {
    EXPECT_TRUE(WaitFrames(2));
    TBitmap frame;
    EXPECT_TRUE(f.DXDraw->CopySurface(frame));
    return ColoursIn(frame, 0.0, 1.0);
  };
  const int smooth = colours();
  f.PixelatedTexturesItem->trigger();
  EXPECT_TRUE(f.PixelatedTexturesItem->isChecked());
  const int pixelated = colours();
  EXPECT_LT(pixelated, smooth * 9 / 10) << "smooth " << smooth << ", pixelated " << pixelated;
  form_.reset();
  TDXViewerForm& g = Show();
  EXPECT_TRUE(g.PixelatedTexturesItem->isChecked());
  g.PixelatedTexturesItem->trigger();
  form_.reset();
  EXPECT_FALSE(Show().PixelatedTexturesItem->isChecked());
}

// Map mode's status and tool bar: the status bar names the map, the
// camera's place in map units and the sector under it; Reset and Home draw
// at once; previous/next open the WAD's neighbouring maps; the load's
// progress bar steps through the import and leaves with the first frame.
TEST_F(ViewerTest, MapModeStatusNeighboursResetAndProgress) {
  TDXViewerForm& f = Show();
  std::vector<int> progress;
  QObject::connect(f.LoadProgress, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
  ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP01")));
  EXPECT_TRUE(f.LoadProgress->isVisible()) << "the bar left before the first frame";
  ASSERT_TRUE(WaitFrames(1));
  QTest::qWait(50);
  EXPECT_FALSE(f.LoadProgress->isVisible());
  Activate();
  // Many steps, each further than the last, 100 only at the end.
  ASSERT_GE(progress.size(), 10u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::set<int>(progress.begin(), progress.end()).size(), progress.size());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_GE(std::count_if(progress.begin(), progress.end(), [](int v) { return v > 0 && v < 90; }), 8);

  // The status: at the player start of MAP01, its sector.
  const TDoomMap& map = f.ShownMap();
  const TMapThing* start = FindPlayerStart(map);
  ASSERT_NE(start, nullptr);
  const int sector = SectorAt(map, start->x, start->y);
  const int eyes = map.sectors[sector].floor + 41;
  const QString at_start =
      QStringLiteral("MAP01: x %1, y %2, z %3, sector %4").arg(start->x).arg(start->y).arg(eyes).arg(sector);
  EXPECT_EQ(f.MapStatusText(), at_start);
  ASSERT_TRUE(WaitFrames(1));
  EXPECT_EQ(f.SkinPanel->text(), at_start);
  // Walking on, the status follows once the camera rests.
  Hold(Qt::Key_Up, 0.5);
  ASSERT_TRUE(WaitFrames(1));
  EXPECT_NE(f.SkinPanel->text(), at_start);
  EXPECT_EQ(f.SkinPanel->text(), f.MapStatusText());

  // Reset and Home: back at the start and drawn without asking for a frame.
  for (const bool home : {false, true}) {
    SCOPED_TRACE(home ? "Home" : "Reset");
    Hold(Qt::Key_Up, 0.5);
    QTest::qWait(100);  // the view is idle
    const uint64_t painted = f.DXDraw->FramesPainted();
    if (home)
      QTest::keyClick(f.DXDraw->GLWindow(), Qt::Key_Home);
    else
      f.ResetPositionButton->trigger();
    for (int i = 0; i < 50 && f.DXDraw->FramesPainted() == painted; ++i) QTest::qWait(10);
    EXPECT_GT(f.DXDraw->FramesPainted(), painted);
    EXPECT_EQ(f.SkinPanel->text(), at_start);
  }

  // Next and previous: MAP02, then MAP01 again; the first map has no previous.
  f.NextMap->trigger();
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kWad + " (MAP02)");
  EXPECT_TRUE(f.PrevMap->isEnabled());
  EXPECT_TRUE(f.SkinPanel->text().startsWith("MAP02: ")) << f.SkinPanel->text().toStdString();
  f.PrevMap->trigger();
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kWad + " (MAP01)");
  EXPECT_FALSE(f.PrevMap->isEnabled());
  // The last map has no next.
  ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP32")));
  EXPECT_TRUE(f.PrevMap->isEnabled());
  EXPECT_FALSE(f.NextMap->isEnabled());
}

TEST_F(ViewerTest, MapsAndScenesFromTheCommandLineRecentAndDrops) {
  // A scene file of MAP01, as map-import writes it.
  const std::string scene_file = dir_ + "/map01.d3d";
  {
    TD3DScene scene(nullptr);
    scene.LoadFromWad(kWad.toStdString(), "MAP01");
    scene.SaveToFile(scene_file);
  }
  TDXViewerForm& f = Show();
  ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP01")));
  ExpectMap01Shown(
      f, [this](int n) { return WaitFrames(n); }, [this](Qt::Key k, double s) { Hold(k, s); });
  // The scene file: at the origin, the map's surfaces drawn.
  ASSERT_TRUE(f.OpenSceneDirect(QString::fromStdString(scene_file), QString()));
  EXPECT_EQ(f.ShownKind(), TDXViewerForm::TShownKind::SceneFile);
  EXPECT_EQ(f.windowTitle(), QString::fromStdString("Kestrane - " + scene_file));
  EXPECT_EQ(Pos().x, 0);
  EXPECT_EQ(Pos().z, 0);
  EXPECT_GT(TestAccess(f).Scene()->Objects.Count(), 10);
  EXPECT_FLOAT_EQ(f.FloorLimit(3, 3), 1.0f);
  // Recent: the map as ->WAD::MAP, the scene file by name; choosing one opens it.
  emit f.RecentMenu->aboutToShow();
  ASSERT_GE(f.RecentMenu->actions().size(), 2);
  EXPECT_EQ(f.RecentMenu->actions().at(0)->text(), "&1 map01.d3d");
  EXPECT_EQ(f.RecentMenu->actions().at(1)->text(), "&2 freedoom2.wad MAP01");
  f.RecentMenu->actions().at(1)->trigger();
  EXPECT_EQ(f.ShownKind(), TDXViewerForm::TShownKind::Map);
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kWad + " (MAP01)");
  // Drops: a scene file opens; a WAD offers its maps.
  QWindow* w = f.DXDraw->GLWindow();
  auto drop = [&](const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPointF at(w->width() / 2, w->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dropped);
    return enter.isAccepted();
  };
  EXPECT_TRUE(drop(QString::fromStdString(scene_file)));
  EXPECT_EQ(f.ShownKind(), TDXViewerForm::TShownKind::SceneFile);
  ModalScript pick({On<QDialog>([&](QDialog* d) {
    auto* list = d->findChild<QListWidget*>(QStringLiteral("EntryList"));
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(1);
    ClickText(d, "OK");
  })});
  EXPECT_TRUE(drop(kWad));
  EXPECT_TRUE(pick.Done());
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kWad + " (MAP02)");
}

TEST_F(ViewerTest, CancelDuringALoadLeavesTheShownScene) {
  TDXViewerForm& f = Show();
  OpenSydney();
  TD3DActor* actor = f.Actor();
  const QString title = f.windowTitle();
  bool bar_shown = false, menus_off = false;
  // Clicked from the window's own events, which the load keeps pumping.
  QTimer::singleShot(0, &f, [&] {
    bar_shown = f.LoadProgress->isVisible() && f.LoadCancel->isVisible();
    menus_off = !f.menuBar()->isEnabled();
    QTest::mouseClick(f.LoadCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(f.OpenSceneDirect(kWad, QStringLiteral("MAP29")));
  EXPECT_TRUE(bar_shown);
  EXPECT_TRUE(menus_off);
  EXPECT_FALSE(f.Loading());
  EXPECT_FALSE(f.LoadProgress->isVisible());
  EXPECT_TRUE(f.menuBar()->isEnabled());
  EXPECT_EQ(f.ShownKind(), TDXViewerForm::TShownKind::Model);
  EXPECT_EQ(f.Actor(), actor);
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
  EXPECT_EQ(f.windowTitle(), title);
  EXPECT_TRUE(WaitFrames(2));
  // A map the WAD does not hold, and a .wad that is no WAD: the error, and the model stays.
  EXPECT_THROW(f.OpenSceneDirect(kWad, QStringLiteral("MAP99")), std::exception);
  const std::string not_wad = dir_ + "/notes.wad";
  std::ofstream(not_wad) << "not a WAD";
  EXPECT_THROW(ArchiveSceneEntries(not_wad), std::exception);
  EXPECT_FALSE(f.Loading());
  EXPECT_TRUE(f.menuBar()->isEnabled());
  EXPECT_EQ(f.Actor(), actor);
  EXPECT_EQ(f.windowTitle(), title);
  // Uncancelled, MAP29 loads whole.
  ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP29")));
  EXPECT_EQ(f.windowTitle(), "Kestrane - " + kWad + " (MAP29)");
  EXPECT_GT(TestAccess(f).Scene()->Objects.Count(), 10);
}

// ---- rough edges met by a new user

// What the X server shows of the display (not a frame drawn again for the
// test): the GL window's pixels as last presented.
QImage Shown(TDXViewerForm& f) {
  QWindow* w = f.DXDraw->GLWindow();
  return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The first row from the top, in column x, that shows the floor's grey; -1 for none.
int ShownHorizonRow(const QImage& image, int x) {
  for (int y = 0; y < image.height(); ++y) {
    const QRgb p = image.pixel(x, y);
    if (qRed(p) > 100 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) return y;
  }
  return -1;
}

TEST_F(ViewerTest, AFailedOpenKeepsTheShownModelAndSaysWhy) {
  TDXViewerForm& f = Show();
  OpenSydney();
  clock_ += 0.01;
  ASSERT_TRUE(WaitFrames(2));
  TD3DActor* actor = f.Actor();
  const QString title = f.windowTitle(), skin_status = f.SkinPanel->text();
  const TBitmap before = Surface(f);
  // sydney cut short after its header and a little more.
  const std::string cut = dir_ + "/cut.md2";
  {
    std::ifstream in(kModel.toStdString(), std::ios::binary);
    std::vector<char> head(1000);
    in.read(head.data(), head.size());
    std::ofstream(cut, std::ios::binary).write(head.data(), head.size());
  }
  const std::string text_file = dir_ + "/notes.md2";
  std::ofstream(text_file) << "IDP2 but only words follow";
  for (const std::string& bad : {cut, text_file}) {
    QString shown, detail;
    ModalScript script({On<TOpenMD2Form>([&](TOpenMD2Form* d) {
                          TypeInto(d->ModelEdit->Edit, QString::fromStdString(bad));
                          TypeInto(d->TextureEdit->Edit, kSkin);
                          Click(d->OKBtn);
                        }),
                        On<QMessageBox>([&](QMessageBox* m) {
                          shown = m->text();
                          detail = m->detailedText();
                          ClickText(m, "OK");
                        })});
    f.OpenItem->trigger();
    EXPECT_TRUE(script.Done()) << bad;
    Activate();
    EXPECT_EQ(shown, "Error loading model.") << bad;
    EXPECT_TRUE(detail.startsWith(QString::fromStdString(bad) + ": ")) << detail.toStdString();
    EXPECT_GT(detail.size(), static_cast<qsizetype>(bad.size() + 10)) << "the reason: " << detail.toStdString();
    // The old model, its title, status and movements stay, and it is still drawn.
    EXPECT_EQ(f.Actor(), actor);
    EXPECT_EQ(TestAccess(f).ActorInfo().ModelName, kModel.toStdString());
    EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
    EXPECT_EQ(f.windowTitle(), title);
    EXPECT_EQ(f.SkinPanel->text(), skin_status);
    EXPECT_EQ(f.MovementBox->count(), 16);
    ASSERT_TRUE(WaitFrames(2));
    const TBitmap after = Surface(f);
    ASSERT_EQ(after.Height(), before.Height());
    int differ = 0;
    for (int y = 0; y < after.Height(); ++y)
      differ += std::memcmp(after.ScanLine(y), before.ScanLine(y), 3 * after.Width()) != 0;
    EXPECT_EQ(differ, 0) << "rows drawn differently";
  }
  // The cut model's reason is the reader's own check, and the log keeps what
  // the box said once it is gone.
  QString detail;
  std::vector<std::string> logged;
  SetLogSink([&logged](const std::string& text) { logged.push_back(text); });
  TScopeGuard unhook{[] { SetLogSink(nullptr); }};
  ModalScript box({On<QMessageBox>([&](QMessageBox* m) {
    detail = m->detailedText();
    ClickText(m, "OK");
  })});
  Guarded([&] { f.OpenModelDirect(QString::fromStdString(cut), kSkin); });
  EXPECT_TRUE(box.Done());
  EXPECT_TRUE(detail.contains("bytes")) << detail.toStdString();
  const std::string line = "Error loading model. (" + detail.toStdString() + ")";
  EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
  EXPECT_EQ(f.Actor(), actor);
  // A dropped picture that cannot be read leaves the skin; a map the WAD lacks names the WAD.
  const std::string bad_pcx = dir_ + "/bad.pcx";
  std::ofstream(bad_pcx, std::ios::binary) << "no picture";
  try {
    f.DropFiles({QString::fromStdString(bad_pcx)});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(ErrorDetail(e).rfind(bad_pcx + ":", 0), 0u) << ErrorDetail(e);
  }
  EXPECT_EQ(TestAccess(f).ActorInfo().Textures[0], kSkin.toStdString());
  EXPECT_NE(f.Actor()->TexturePairs[0], nullptr);
  try {
    f.OpenSceneDirect(kWad, QStringLiteral("MAP99"));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(ErrorDetail(e).rfind(kWad.toStdString() + " (MAP99)", 0), 0u) << ErrorDetail(e);
  }
  EXPECT_EQ(f.windowTitle(), title);
}

TEST_F(ViewerTest, ViewKeysActWhateverControlHasTheFocus) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, kSkin);
  // No click anywhere: the keys go to whatever has the focus.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(TestAccess(f).Playback().Paused());
  f.resize(900, f.height());  // room for the whole tool bar
  QTest::qWait(50);
  // A tool bar list with the focus: Space, period and Home are the view's,
  // and an arrow walks the camera instead of changing the movement.
  for (QWidget* control : {static_cast<QWidget*>(f.MovementBox), static_cast<QWidget*>(f.DisplayModeBox)}) {
    control->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), control)
        << control->objectName().toStdString() << " visible " << control->isVisible() << " focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    const bool paused = TestAccess(f).Playback().Paused();
    QTest::keyClick(control, Qt::Key_Space);
    EXPECT_NE(TestAccess(f).Playback().Paused(), paused) << control->objectName().toStdString();
    const int movement = f.MovementBox->currentIndex(), mode = f.DisplayModeBox->currentIndex();
    QTest::keyPress(control, Qt::Key_Down);
    EXPECT_TRUE(f.DXInput->IsKeyDown(VK_DOWN));
    QTest::keyRelease(control, Qt::Key_Down);
    EXPECT_FALSE(f.DXInput->IsKeyDown(VK_DOWN));
    EXPECT_EQ(f.MovementBox->currentIndex(), movement);
    EXPECT_EQ(f.DisplayModeBox->currentIndex(), mode);
    f.ResetPosition();
    QTest::keyClick(control, Qt::Key_Home);
    EXPECT_NE(Pos().z, 0.0f) << "Fit placed the camera";
  }
  // The Open dialog's text fields keep their typing.
  ModalScript script({On<TOpenMD2Form>([&](TOpenMD2Form* d) {
    const bool paused = TestAccess(f).Playback().Paused();
    d->ModelEdit->Edit->setFocus();
    d->ModelEdit->Edit->clear();
    QTest::keyClicks(d->ModelEdit->Edit, QStringLiteral("a b"));
    EXPECT_EQ(d->ModelEdit->Edit->text(), "a b");
    EXPECT_EQ(TestAccess(f).Playback().Paused(), paused);
    Click(d->CancelBtn);
  })});
  f.OpenItem->trigger();
  EXPECT_TRUE(script.Done());
}

TEST_F(ViewerTest, EveryWheelNotchWalksBothWays) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, kSkin);
  Activate();
  QWindow* w = f.DXDraw->GLWindow();
  const QPoint centre = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
  const D3DVECTOR start = Pos();
  // Notches as the X server sends them, one at a time and in quick runs.
  auto notches = [&](int n) {
    ASSERT_TRUE(test::FakeWheelNotches(centre.x(), centre.y(), n));
    QTest::qWait(100);
    QApplication::processEvents();
  };
  for (int run = 0; run < 2; ++run) {
    notches(3);
    const float ahead = Pos().z;
    EXPECT_GT(ahead, start.z + 0.5f);
    notches(-3);
    EXPECT_NEAR(Pos().z, start.z, 1e-4) << "run " << run;
    EXPECT_NEAR(Pos().x, start.x, 1e-4);
    for (int i = 0; i < 3; ++i) notches(1);
    EXPECT_NEAR(Pos().z, ahead, 1e-4);
    for (int i = 0; i < 3; ++i) notches(-1);
    EXPECT_NEAR(Pos().z, start.z, 1e-4) << "run " << run;
  }
}

TEST_F(ViewerTest, AnIdleViewShowsWhatChangedAtOnce) {
  // Paused before the Open: the model stands still and nothing asks for frames.
  auto open_still = [&] {
    TDXViewerForm& f = Show();
    f.TogglePause();
    f.OpenModelDirect(kModel, kSkin);
    EXPECT_TRUE(TestAccess(f).Playback().Paused());
    EXPECT_FALSE(f.DXTimer->isActive());
    QTest::qWait(300);  // the view redraws by itself or not at all
    return Shown(f);
  };
  {
    // The horizon on the view's middle row: drawn for the view's size after
    // the playback bar took its rows.
    QImage image = open_still();
    ASSERT_EQ(image.height(), form_->DXDraw->GLWindow()->height());
    EXPECT_NEAR(ShownHorizonRow(image, 5), image.height() / 2, 2) << image.height();
    // A resize with nothing moving: the view follows.
    form_->resize(form_->width() + 40, form_->height() + 60);
    QTest::qWait(300);
    image = Shown(*form_);
    EXPECT_NEAR(ShownHorizonRow(image, 5), image.height() / 2, 2) << image.height();
    // The floor switched off: gone at once, and so stored.
    form_->ViewFloorItem->trigger();
    QTest::qWait(300);
    EXPECT_EQ(ShownHorizonRow(Shown(*form_), 5), -1);
    form_.reset();
  }
  // After a restart, no floor before any key.
  EXPECT_EQ(ShownHorizonRow(open_still(), 5), -1) << "a floor switched off shows no floor";
}

// The share of the view's rows the actor covers: rows that change when it is hidden.
double ActorRows(TDXViewerForm& f) {
  const TBitmap with = Surface(f);
  f.Actor()->SetHidden(true);
  const TBitmap without = Surface(f);
  f.Actor()->SetHidden(false);
  int rows = 0;
  for (int y = 0; y < with.Height(); ++y)
    rows += std::memcmp(with.ScanLine(y), without.ScanLine(y), 3 * with.Width()) != 0;
  return static_cast<double>(rows) / with.Height();
}

TEST_F(ViewerTest, FitFillsTheViewForEveryTestModel) {
  TDXViewerForm& f = Show();
  QStringList models = {kModel, kFaerie};
  for (const QString& x : QDir(QStringLiteral("/usr/share/assimp/models/X")).entryList({"*.x", "*.X"}, QDir::Files))
    models << QStringLiteral("/usr/share/assimp/models/X/") + x;
  int fitted = 0;
  for (const QString& model : models) {
    try {
      f.OpenModelDirect(model, QString());
    } catch (const std::exception&) {
      continue;  // files assimp refuses are no models to fit
    }
    if (TestAccess(f).ActorInfo().ModelName != model.toStdString() || !f.Actor() || !f.Actor()->Model ||
        f.Actor()->Model->VertexCount <= 0)
      continue;
    Activate();
    QTest::keyClick(f.DXDraw->GLWindow(), Qt::Key_Home);
    ASSERT_TRUE(WaitFrames(1));
    EXPECT_GE(ActorRows(f), 0.6) << model.toStdString() << " zoom " << f.ViewZoom();
    EXPECT_GE(Pos().y, TestAccess(f).FloorInfo().Corner0.y + 1.0f - 1e-4f) << model.toStdString();
    ++fitted;
    // Reset position brings back the whole view.
    f.ResetPositionButton->trigger();
    EXPECT_EQ(f.ViewZoom(), 1.0f);
  }
  EXPECT_GE(fitted, 6);
  // The small ones needed the narrower view; each notch then walks a fifth of their size.
  f.OpenModelDirect(QStringLiteral("/usr/share/assimp/models/X/Testwuson.X"), QString());
  QTest::keyClick(f.DXDraw->GLWindow(), Qt::Key_Home);
  EXPECT_GT(f.ViewZoom(), 1.0f);
  EXPECT_LT(f.WheelStep(), 0.5);
}

TEST_F(ViewerTest, AModelWithoutASkinIsShadedGrey) {
  TDXViewerForm& f = Show();
  // sydney alone in a folder: no skin to find.
  const std::string bare = dir_ + "/bare.md2";
  fs::copy_file(kModel.toStdString(), bare);
  f.OpenModelDirect(QString::fromStdString(bare), QString());
  ASSERT_NE(f.Actor(), nullptr);
  EXPECT_EQ(f.Actor()->TexturePairs[0], nullptr);
  ASSERT_TRUE(WaitFrames(2));
  const TBitmap with = Surface(f);
  f.Actor()->SetHidden(true);
  const TBitmap without = Surface(f);
  f.Actor()->SetHidden(false);
  std::set<int> greys;
  int model_pixels = 0, coloured = 0;
  for (int y = 0; y < with.Height(); ++y)
    for (int x = 0; x < with.Width(); ++x) {
      const uint8_t* p = with.ScanLine(y) + 3 * x;
      if (std::memcmp(p, without.ScanLine(y) + 3 * x, 3) == 0) continue;
      ++model_pixels;
      if (p[0] != p[1] || p[1] != p[2]) ++coloured;
      greys.insert(p[0]);
    }
  EXPECT_GT(model_pixels, 1000);
  EXPECT_EQ(coloured, 0) << "a neutral grey";
  EXPECT_GT(greys.size(), 10u) << "shaded, not flat";
  // With its skin the model is not grey.
  f.OpenModelDirect(kModel, kSkin);
  EXPECT_FALSE(f.Actor()->ShadeUntextured);
  // A skin whose data ends early is used as read, and the status bar says so.
  TBitmap pixels(16, 16, pf24bit);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pixels.SetPixel(x, y, 0x002828C8);
  for (const char* ext : {"tga", "ppm"}) {
    std::unique_ptr<TGraphic> picture = TPicture::CreateWriter(ext);
    picture->Assign(pixels);
    const std::string whole = dir_ + "/whole." + ext, cut = dir_ + "/cut." + ext;
    picture->SaveToFile(whole);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) - 300);
    f.OpenModelDirect(kModel, QString::fromStdString(cut));
    EXPECT_NE(f.Actor()->TexturePairs[0], nullptr) << ext;
    EXPECT_FALSE(f.Actor()->ShadeUntextured) << ext;
    EXPECT_EQ(f.SkinPanel->text(), QStringLiteral("Skin: cut.%1 (incomplete: its data ends early)").arg(ext));
    f.OpenModelDirect(kModel, QString::fromStdString(whole));
    EXPECT_EQ(f.SkinPanel->text(), QStringLiteral("Skin: whole.%1").arg(ext));
  }
}

TEST_F(ViewerTest, TheHelpWindowListsEveryKey) {
  TDXViewerForm& f = Show();
  QString text;
  ModalScript script({On<TQuickInfoForm>([&](TQuickInfoForm* d) {
    text = d->KeysText->toPlainText();
    d->accept();
  })});
  QTest::keyClick(f.DXDraw->GLWindow(), Qt::Key_F1);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(
      text.startsWith("Use arrows to navigate.\nPageUp, PageDown to look up/down\n+, - to go up/down\n\n"
                      "Also supports joystick.\n"))
      << text.toStdString();
  // Every shortcut of the window is there, by the name on the key.
  int shortcuts = 0;
  for (QAction* a : f.findChildren<QAction*>()) {
    if (a->shortcut().isEmpty()) continue;
    ++shortcuts;
    QString key = a->shortcut().toString(QKeySequence::PortableText);
    if (key == ",") key = "Comma";
    if (key == ".") key = "period";
    EXPECT_TRUE(text.contains(key)) << key.toStdString() << " (" << a->text().toStdString() << ")";
  }
  EXPECT_GE(shortcuts, 12);
  for (const char* mouse : {"Left drag", "Right or middle drag", "Wheel", "Frame slider", "Drop"})
    EXPECT_TRUE(text.contains(mouse)) << mouse;
}

TEST_F(ViewerTest, TheStatusBarsPanelsShareItAtTheDefaultSize) {
  TDXViewerForm& f = Show();
  f.OpenModelDirect(kModel, QStringLiteral("/nowhere/a/skin/with/a/long/name/indeed/skin.pcx"));
  QStatusTipEvent tip(QStringLiteral("Frame of the movement: drag to scrub"));
  QApplication::sendEvent(&f, &tip);
  QTest::qWait(50);
  const QList<QWidget*> panels = {f.StatusPanel, f.SkinPanel, f.PlaybackPanel};
  for (int i = 0; i < panels.size(); ++i) {
    EXPECT_TRUE(panels[i]->isVisible()) << i;
    EXPECT_GE(panels[i]->width(), 30) << panels[i]->objectName().toStdString();
    for (int j = i + 1; j < panels.size(); ++j)
      EXPECT_FALSE(panels[i]->geometry().intersects(panels[j]->geometry()))
          << panels[i]->objectName().toStdString() << " over " << panels[j]->objectName().toStdString();
  }
  // The playback text is whole; the others are cut short where needed, and then say it all in their tooltip.
  EXPECT_GE(f.PlaybackPanel->width(), f.PlaybackPanel->fontMetrics().horizontalAdvance(f.PlaybackPanel->text()));
  QStatusTipEvent long_tip(QStringLiteral("Visit the application's home page to look for updates and news"));
  QApplication::sendEvent(&f, &long_tip);
  auto* hint = static_cast<TStatusLabel*>(f.StatusPanel);
  EXPECT_TRUE(hint->Elided()) << hint->width();
  EXPECT_EQ(hint->text(), " Visit the application's home page to look for updates and news");
  EXPECT_EQ(f.SkinPanel->toolTip(), "/nowhere/a/skin/with/a/long/name/indeed/skin.pcx");
}

TEST_F(ViewerTest, AnEmptyWindowSaysHowToOpenSomething) {
  TDXViewerForm& f = Show();
  QTest::qWait(100);
  EXPECT_TRUE(f.EmptyHint->isVisible());
  EXPECT_EQ(f.EmptyHint->text(), "Open a model (Ctrl+O) or a map (Ctrl+Shift+O), or drop a file here");
  // The X server shows it over the display: lit pixels where the view is black.
  const QRect view(f.DXDraw->mapTo(&f, QPoint(0, 0)), f.DXDraw->size());
  const QImage shown = f.screen()->grabWindow(f.winId()).toImage().copy(view);
  int lit = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) lit += qGray(shown.pixel(x, y)) > 100;
  EXPECT_GT(lit, 200) << "the hint's text is drawn";
  // Gone with the first model, and the model is what is seen.
  f.OpenModelDirect(kModel, kSkin);
  EXPECT_FALSE(f.EmptyHint->isVisible());
  EXPECT_EQ(TestAccess(f).Scene()->Objects.Count(), 2);
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// File > "Open from archive...": OpenArena's pak0.pk3, its model list
// narrowed by the filter box, a player opened with its textures; then the
// recent list and a dropped PK3 open models from the archive too.
TEST_F(ViewerTest, ModelsFromArchivesThroughTheMenuRecentAndDrops) {
  const QString pak0 = QStringLiteral("/usr/share/games/openarena/baseoa/pak0.pk3");
  if (!QFileInfo::exists(pak0)) GTEST_SKIP() << "openarena-data is not installed";
  TDXViewerForm& f = Show();
  int listed = 0, shown = 0;
  auto pick = [&](const QString& filter) {
    return On<QDialog>([&, filter](QDialog* d) {
      auto* box = d->findChild<QLineEdit*>(QStringLiteral("ModelFilter"));
      auto* list = d->findChild<QListWidget*>(QStringLiteral("ModelList"));
      ASSERT_NE(box, nullptr);
      ASSERT_NE(list, nullptr);
      listed = list->count();
      QTest::keyClicks(box, filter);
      shown = 0;
      for (int i = 0; i < list->count(); ++i) shown += !list->item(i)->isHidden();
      QTest::keyClick(box, Qt::Key_Return);
    });
  };
  ModalScript script({On<QFileDialog>([&](QFileDialog* d) {
                        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        ASSERT_NE(edit, nullptr);
                        edit->setText(pak0);
                        QTest::keyClick(edit, Qt::Key_Return);
                      }),
                      pick(QStringLiteral("SORCERESS"))});
  f.OpenArchiveItem->trigger();
  ASSERT_TRUE(script.Done());
  EXPECT_GE(listed, 100);  // 150 MD3 files, each player's three parts as one entry
  EXPECT_EQ(shown, 1);
  const std::string reference = "->" + pak0.toStdString() + "::models/players/sorceress/";
  EXPECT_EQ(TestAccess(f).ActorInfo().ModelName, reference);
  EXPECT_EQ(f.windowTitle(), QString::fromStdString("Kestrane - " + reference));
  EXPECT_EQ(f.MovementBox->itemText(0), "LEGS_IDLE");
  ASSERT_NE(f.Actor(), nullptr);
  ASSERT_NE(f.Actor()->Model, nullptr);
  ASSERT_EQ(f.Actor()->SurfaceDraws.size(), 4u);
  EXPECT_NE(f.Actor()->SurfaceDraws[0].Texture, nullptr);  // the legs' picture, read from the PK3
  WaitFrames(2);

  // Recent: the entry reference opens the model again, not a scene.
  ASSERT_TRUE(f.OpenSceneDirect(kWad, QStringLiteral("MAP01")));
  emit f.RecentMenu->aboutToShow();
  ASSERT_GE(f.RecentMenu->actions().size(), 2);
  f.RecentMenu->actions().at(1)->trigger();
  EXPECT_EQ(TestAccess(f).ActorInfo().ModelName, reference);
  EXPECT_EQ(f.ShownKind(), TDXViewerForm::TShownKind::Model);

  // A dropped PK3 offers its models.
  QWindow* w = f.DXDraw->GLWindow();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(pak0)});
  const QPointF at(w->width() / 2, w->height() / 2);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  ModalScript drop_pick({pick(QStringLiteral("players/sarge/"))});
  QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &dropped);
  EXPECT_TRUE(drop_pick.Done());
  EXPECT_EQ(TestAccess(f).ActorInfo().ModelName, "->" + pak0.toStdString() + "::models/players/sarge/");
}

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--gtest_list_tests") setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kestrane::RegisterPictureFormats();
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(24);
  QSurfaceFormat::setDefaultFormat(format);
  QApplication app(argc, argv);  // as the program: no display name appended to titles
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
