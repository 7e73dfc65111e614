#include "app/playback_clock.h"

#include <cmath>
#include <iterator>

namespace kestrane {

double TPlaybackClock::At(double now) const { return paused_ ? anim_ : anim_ + (now - base_) * Speed(); }

void TPlaybackClock::Rebase(double now) {
  anim_ = At(now);
  base_ = now;
}

void TPlaybackClock::Restart(double now) {
  anim_ = 0;
  base_ = now;
}

void TPlaybackClock::Seek(double anim_seconds, double now) {
  anim_ = anim_seconds;
  base_ = now;
}

void TPlaybackClock::SetPaused(bool on, double now) {
  if (on == paused_) return;
  Rebase(now);
  paused_ = on;
}

bool TPlaybackClock::ChangeSpeed(int step, double now) {
  const int next = speed_ + step;
  if (next < 0 || next >= static_cast<int>(std::size(kSpeeds))) return false;
  Rebase(now);
  speed_ = next;
  return true;
}

double FrameStartTime(int i, int count, double duration) {
  if (count <= 0 || !(duration > 0)) return 0;
  // The actor counts the clock in whole 1/1024 s steps: take the first step
  // at or after the frame's start, and the middle of that step.
  const double steps = std::ceil(static_cast<double>(i) * duration * 1024.0 / count);
  return (steps + 0.5) / 1024.0;
}

}  // namespace kestrane
