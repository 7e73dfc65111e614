#pragma once
// TThreadComponent: runs an event repeatedly on behalf of a worker thread.
// The worker only sleeps and hands each pass to the GUI thread, waiting until
// it has run there, so OnExecute always runs on the GUI thread.
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kestrane {

class TThreadComponent;

// The worker (TNestedThread): holds a reference back to its component.
class TNestedThread : public QThread {
  Q_OBJECT
 public:
  explicit TNestedThread(TThreadComponent* component) : component_(component) {}
  void SetRunning(bool on);
  void Stop();

 protected:
  void run() override;

 private:
  TThreadComponent* component_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  bool stop_ = false;
  bool pending_ = false;
};

class TThreadComponent : public QObject {
  Q_OBJECT
 public:
  explicit TThreadComponent(QObject* owner = nullptr);
  ~TThreadComponent() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // A held component keeps its Enabled state (and fires no events) but starts
  // no passes until released: the viewer holds its pacer while nothing moves.
  bool Held() const { return held_; }
  void SetHeld(bool on);
  int Sleep() const { return sleep_ms_; }
  void SetSleep(int ms) { sleep_ms_ = ms; }
  QThread::Priority ThreadPriority() const { return priority_; }
  void SetThreadPriority(QThread::Priority p);

  std::function<void()> OnExecute, OnStart, OnTerminate;
  // Passes run so far (for tests and figures).
  uint64_t Passes() const { return passes_; }

 private:
  friend class TNestedThread;
  void Execute();  // on the GUI thread
  void LogPassFailure(const char* reason);
  bool enabled_ = false;
  bool held_ = false;
  std::atomic<int> sleep_ms_{1};
  QThread::Priority priority_ = QThread::NormalPriority;
  std::atomic<bool> destroying_{false};
  uint64_t passes_ = 0;
  bool failure_logged_ = false;  // until a pass succeeds again
  TNestedThread* thread_;
};

}  // namespace kestrane
