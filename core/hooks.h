#pragma once
// Small hooks the engine calls and the front ends may replace: the clock, the
// message pump (so input still arrives during long loads) and the log.
// The defaults work with no GUI.
#include <cstdint>
#include <functional>
#include <string>

namespace kestrane {

// Milliseconds since an arbitrary start, monotonic (the tick count).
uint32_t GetTickCount();
// High-resolution counter and its frequency (counts per second).
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Tests and the command-line renderer set the time; nullptr restores the real
// monotonic clock. The function returns seconds.
void SetClockOverride(std::function<double()> seconds);

// Called by long-running readers after each row so the GUI can process pending
// messages. Does nothing until a front end installs a pump.
void ProcessMessages();
void SetMessagePump(std::function<void()> pump);

// A line for whoever runs the program: a failure the engine handled but that
// should not pass unseen. Written to stderr ("kestrane: " and the text) until
// a sink is set; nullptr restores stderr.
void LogMessage(const std::string& text);
void SetLogSink(std::function<void(const std::string&)> sink);

}  // namespace kestrane
