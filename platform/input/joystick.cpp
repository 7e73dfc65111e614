/*
 * Reads the first attached joystick through SDL's joystick subsystem and reduces it to four
 * direction flags and a button mask. The constructor starts the subsystem and opens device 0 if
 * one is there. Each Poll drains plug events, closes the device when its own removal event
 * arrives, reopens the first device when none is open, and then reads two axes and up to 32
 * buttons. Each axis goes through Scale into ±range and then through ApplyDeadZone, so a small
 * tilt reads as centred.
 */
#include "platform/input/joystick.h"

#include <SDL.h>

namespace kestrane {

TJoystick::TJoystick() {
  // Signals stay the program's; no video subsystem is started.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  available_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  if (available_) OpenFirst();
}

TJoystick::~TJoystick() {
  if (joystick_) SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
  if (available_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void TJoystick::OpenFirst() {
  if (joystick_ || SDL_NumJoysticks() <= 0) return;
  SDL_Joystick* j = SDL_JoystickOpen(0);
  if (!j) return;
  joystick_ = j;
  // The instance id, not the index 0, identifies this device in later removal events.
  instance_ = SDL_JoystickInstanceID(j);
}

int TJoystick::Scale(int raw, int range) {
  // -32768 is pulled to -32767 so both ends map to exactly ±range; with range 1000, raw 16384
  // gives 16384000 / 32767 = 500.
  if (raw < -32767) raw = -32767;
  return static_cast<int>((static_cast<long long>(raw) * range) / 32767);
}

int TJoystick::ApplyDeadZone(int value, int range, int dead_zone_percent) {
  // With range 1000 and 50 percent the limit is 500: values -499..499 become 0, while 500 (raw
  // 16384 above) still counts as a direction.
  long long limit = static_cast<long long>(range) * dead_zone_percent / 100;
  return (value > -limit && value < limit) ? 0 : value;
}

TJoystickState TJoystick::Poll() {
  TJoystickState s;
  if (!available_) return s;
  SDL_PumpEvents();  // also updates the joysticks' state
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED) > 0) {
    if (e.type == SDL_JOYDEVICEREMOVED && joystick_ && e.jdevice.which == instance_) {
      SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
      joystick_ = nullptr;
      instance_ = -1;
    }
  }
  // Drop the rest of SDL's queue: only device events are of use here.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  OpenFirst();
  if (!joystick_) return s;
  auto* j = static_cast<SDL_Joystick*>(joystick_);
  if (SDL_JoystickNumAxes(j) >= 2) {
    int x = ApplyDeadZone(Scale(SDL_JoystickGetAxis(j, 0), RangeX), RangeX, DeadZoneX);
    int y = ApplyDeadZone(Scale(SDL_JoystickGetAxis(j, 1), RangeY), RangeY, DeadZoneY);
    s.left = x < 0;
    s.right = x > 0;
    s.up = y < 0;
    s.down = y > 0;
  }
  int n = SDL_JoystickNumButtons(j);
  for (int b = 0; b < n && b < 32; ++b)
    if (SDL_JoystickGetButton(j, b)) s.buttons |= 1u << b;
  return s;
}

}  // namespace kestrane
