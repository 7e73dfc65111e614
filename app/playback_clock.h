#pragma once
// The viewer's playback clock: how far the shown movement has played, in
// seconds of animation, from the scene time. It runs at the chosen speed,
// stands still while paused, and can be set (a step, the slider). Each frame
// the window hands it to the actor as the actor's own clock origin, so the
// actor's frame rule (range, pass duration, interpolation) is unchanged.
#include <cstdint>

namespace kestrane {

class TPlaybackClock {
 public:
  // The speeds [ and ] step through.
  static constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0};
  static constexpr int kNormalSpeed = 2;

  // Seconds of animation at scene time now.
  double At(double now) const;
  // A new movement or model: playing starts again from its first frame.
  void Restart(double now);
  // Sets the animation time (held while paused, playing on from there otherwise).
  void Seek(double anim_seconds, double now);

  bool Paused() const { return paused_; }
  void SetPaused(bool on, double now);
  double Speed() const { return kSpeeds[speed_]; }
  int SpeedIndex() const { return speed_; }
  // One step faster or slower, within kSpeeds; false at the end.
  bool ChangeSpeed(int step, double now);

 private:
  void Rebase(double now);
  double anim_ = 0;  // animation seconds at scene time base_
  double base_ = 0;
  bool paused_ = false;
  int speed_ = kNormalSpeed;
};

// The animation time at which the actor shows frame index i (0 for the
// range's first) of a range of count frames played in duration seconds: the
// first clock step (1/1024 s) inside the frame, so both the whole frame and
// the frame position read i there.
double FrameStartTime(int i, int count, double duration);

}  // namespace kestrane
