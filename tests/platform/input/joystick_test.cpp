// The joystick stand-in: axis scaling, the dead zone, and no device at all.
#include "platform/input/joystick.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(JoystickTest, AxesScaleAndDeadZone) {
  EXPECT_EQ(TJoystick::Scale(32767, 1000), 1000);
  EXPECT_EQ(TJoystick::Scale(-32768, 1000), -1000);
  EXPECT_EQ(TJoystick::Scale(0, 1000), 0);
  // Dead zone 50 of the range: half a deflection is still the centre.
  EXPECT_EQ(TJoystick::ApplyDeadZone(499, 1000, 50), 0);
  EXPECT_EQ(TJoystick::ApplyDeadZone(-499, 1000, 50), 0);
  EXPECT_EQ(TJoystick::ApplyDeadZone(500, 1000, 50), 500);
  EXPECT_EQ(TJoystick::ApplyDeadZone(-1000, 1000, 50), -1000);
  // With no device (none here) every state is off.
  TJoystick j;
  TJoystickState s = j.Poll();
  EXPECT_FALSE(s.up || s.down || s.left || s.right);
  EXPECT_EQ(s.buttons, 0u);
}

}  // namespace
}  // namespace kestrane
