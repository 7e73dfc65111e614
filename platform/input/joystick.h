#pragma once
// The joystick as the viewer reads it: joystick number 0 through SDL2's
// joystick subsystem (no video), axes scaled to a range of +-1000 with a dead
// zone given in percent of that range, and the first 32 buttons. Devices
// plugged in or out while the program runs are picked up at the next poll;
// with none present every state is off and nothing is required.
#include <cstdint>

namespace kestrane {

// Directions and buttons, in the order of the input component's state set.
struct TJoystickState {
  bool up = false, down = false, left = false, right = false;
  uint32_t buttons = 0;  // bit n: button n + 1
};

class TJoystick {
 public:
  TJoystick();
  ~TJoystick();
  TJoystick(const TJoystick&) = delete;
  TJoystick& operator=(const TJoystick&) = delete;

  int RangeX = 1000, RangeY = 1000;
  int DeadZoneX = 50, DeadZoneY = 50;  // percent of the range

  // Whether SDL's joystick subsystem came up (false: no joystick support at all).
  bool Available() const { return available_; }
  // Handles plug events, then reads the open device.
  TJoystickState Poll();
  bool Present() const { return joystick_ != nullptr; }

  // The state an axis position gives (raw SDL value -32768..32767).
  static int Scale(int raw, int range);
  static int ApplyDeadZone(int value, int range, int dead_zone_percent);

 private:
  void OpenFirst();
  bool available_ = false;
  void* joystick_ = nullptr;  // SDL_Joystick*
  int32_t instance_ = -1;
};

}  // namespace kestrane
