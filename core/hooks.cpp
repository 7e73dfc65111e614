/*
 * Keeps each replaceable hook in a function-local static std::function that stays empty until a
 * front end sets it; the users of each hook fall back to the steady clock, to doing nothing, or to
 * stderr while it is empty.
 */
#include "core/hooks.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace kestrane {

namespace {
std::function<double()>& ClockOverride() {
  static std::function<double()> f;
  return f;
}
std::function<void()>& Pump() {
  static std::function<void()> f;
  return f;
}
std::function<void(const std::string&)>& LogSink() {
  static std::function<void(const std::string&)> f;
  return f;
}
double Seconds() {
  if (auto& f = ClockOverride()) return f();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Milliseconds from Seconds, truncated through int64_t and then wrapped to 32 bits, so the count
// rolls over about every 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(static_cast<int64_t>(Seconds() * 1000.0)); }

// Counts nanoseconds, matching the fixed frequency returned below.
int64_t QueryPerformanceCounter() { return static_cast<int64_t>(Seconds() * 1e9); }

int64_t QueryPerformanceFrequency() { return 1000000000; }

void SetClockOverride(std::function<double()> seconds) { ClockOverride() = std::move(seconds); }

void ProcessMessages() {
  if (auto& f = Pump()) f();
}

void SetMessagePump(std::function<void()> pump) { Pump() = std::move(pump); }

void LogMessage(const std::string& text) {
  if (auto& f = LogSink())
    f(text);
  else
    std::fprintf(stderr, "kestrane: %s\n", text.c_str());
}

void SetLogSink(std::function<void(const std::string&)> sink) { LogSink() = std::move(sink); }

}  // namespace kestrane
