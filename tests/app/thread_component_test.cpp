// TThreadComponent: passes run on the GUI thread, the on/off events, and a
// destruction while a pass is handed over.
#include "app/thread_component.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace kestrane {
namespace {

TEST(ThreadComponentTest, PassesRunOnTheGuiThread) {
  TThreadComponent c;
  EXPECT_FALSE(c.Enabled());
  EXPECT_EQ(c.Sleep(), 1);
  EXPECT_EQ(c.ThreadPriority(), QThread::NormalPriority);
  int starts = 0, stops = 0, passes = 0;
  bool on_gui = true;
  c.OnStart = [&] { ++starts; };
  c.OnTerminate = [&] { ++stops; };
  c.OnExecute = [&] {
    ++passes;
    on_gui = on_gui && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (passes == 3) throw std::runtime_error("swallowed");
  };
  c.SetEnabled(true);
  c.SetEnabled(true);  // same value: nothing
  EXPECT_EQ(starts, 1);
  // Passes keep coming (waited for, not timed: a loaded machine runs fewer per second).
  EXPECT_TRUE(QTest::qWaitFor([&] { return passes > 10; }, 10000)) << passes;
  EXPECT_TRUE(on_gui);
  c.SetEnabled(false);
  EXPECT_EQ(stops, 1);
  QTest::qWait(20);
  const int after = passes;
  QTest::qWait(100);
  EXPECT_LE(passes, after + 1);  // at most the pass already handed over
  c.SetSleep(20);
  c.SetThreadPriority(QThread::LowPriority);
  c.SetEnabled(true);
  QTest::qWait(300);
  EXPECT_LT(passes - after, 25);  // paced by Sleep
}

TEST(ThreadComponentTest, DestroyedWhileEnabled) {
  int stops = 0;
  {
    TThreadComponent c;
    c.OnTerminate = [&] { ++stops; };
    c.SetEnabled(true);
    QTest::qWait(30);
  }  // must not wait forever on the pass handed to this thread
  EXPECT_EQ(stops, 1);
  QTest::qWait(20);  // a pass still queued for the gone component is dropped
}

TEST(ThreadComponentTest, HeldRunsNoPassesAndKeepsItsState) {
  TThreadComponent c;
  int passes = 0, starts = 0, stops = 0;
  c.OnExecute = [&] { ++passes; };
  c.OnStart = [&] { ++starts; };
  c.OnTerminate = [&] { ++stops; };
  c.SetHeld(true);
  c.SetEnabled(true);  // enabled while held: no pass yet
  QTest::qWait(100);
  EXPECT_EQ(passes, 0);
  EXPECT_TRUE(c.Enabled());
  c.SetHeld(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return passes > 5; }, 10000)) << passes;
  c.SetHeld(true);
  QTest::qWait(20);
  const int held_at = passes;
  QTest::qWait(100);
  EXPECT_LE(passes, held_at + 1);
  c.SetEnabled(false);
  c.SetHeld(false);  // released while disabled: still nothing
  QTest::qWait(50);
  EXPECT_LE(passes, held_at + 1);
  EXPECT_EQ(starts, 1);  // holding fires no events
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
