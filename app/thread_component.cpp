#include "app/thread_component.h"

#include <QMetaObject>
#include <chrono>
#include <exception>
#include <string>

#include "core/hooks.h"

namespace kestrane {

void TNestedThread::SetRunning(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = on;
  }
  wake_.notify_all();
}

void TNestedThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  wait();
}

void TNestedThread::run() {
  for (;;) {
    int sleep_ms;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Paused: wait without spinning until told to run or to stop.
      wake_.wait(lock, [this] { return running_ || stop_; });
      if (stop_) return;
      sleep_ms = component_->sleep_ms_;
      // The pause before each pass; a stop or a pause cuts it short.
      if (wake_.wait_for(lock, std::chrono::milliseconds(sleep_ms), [this] { return stop_ || !running_; })) {
        if (stop_) return;
        continue;
      }
    }
    if (component_->destroying_) return;
    // Hand the pass to the GUI thread and wait until it has run there (or
    // until told to stop: the component's destruction must not wait on us
    // while we wait on the GUI thread).
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = true;
    }
    QMetaObject::invokeMethod(
        component_,
        [this] {
          component_->Execute();
          {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = false;
          }
          wake_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_ || stop_; });
    if (stop_) return;
  }
}

TThreadComponent::TThreadComponent(QObject* owner) : QObject(owner), thread_(new TNestedThread(this)) {
  thread_->start();  // held paused until enabled
}

TThreadComponent::~TThreadComponent() {
  destroying_ = true;
  thread_->SetRunning(false);
  if (enabled_ && OnTerminate) OnTerminate();
  thread_->Stop();
  delete thread_;
}

void TThreadComponent::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (on) {
    if (OnStart) OnStart();
    thread_->setPriority(priority_);
    thread_->SetRunning(!held_);
  } else {
    thread_->SetRunning(false);
    if (OnTerminate) OnTerminate();
  }
}

void TThreadComponent::SetHeld(bool on) {
  if (on == held_) return;
  held_ = on;
  if (enabled_) thread_->SetRunning(!on);
}

void TThreadComponent::SetThreadPriority(QThread::Priority p) {
  if (p == priority_) return;
  priority_ = p;
  // While disabled the value is only recorded; enabling applies it.
  if (enabled_) {
    thread_->SetRunning(false);
    thread_->setPriority(p);
    thread_->SetRunning(!held_);
  }
}

void TThreadComponent::Execute() {
  ++passes_;
  // A failed pass does not stop the worker; the next pass runs as usual. The
  // first failure of a run of them is logged (not every pass: the worker
  // runs at frame rate).
  try {
    if (OnExecute) OnExecute();
    failure_logged_ = false;
  } catch (const std::exception& e) {
    LogPassFailure(e.what());
  } catch (...) {
    LogPassFailure("unknown error");
  }
}

void TThreadComponent::LogPassFailure(const char* reason) {
  if (failure_logged_) return;
  failure_logged_ = true;
  LogMessage(std::string("a worker pass failed: ") + reason);
}

}  // namespace kestrane
