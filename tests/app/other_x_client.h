#pragma once
#include <string>
// A window of another X client that takes the keyboard focus, so the viewer
// becomes an inactive application (no window manager runs under Xvfb).
namespace kestrane::test {

class OtherXClient {
 public:
  // Maps a window and gives it the focus; at the end the focus goes to
  // return_to (as a window manager would hand it back) and the window goes.
  explicit OtherXClient(unsigned long return_to);
  ~OtherXClient();
  bool ok() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
  unsigned long return_to_;
};

// The title the X server holds for a window (_NET_WM_NAME, else WM_NAME): what
// a window manager shows, after anything the toolkit appended.
std::string ServerWindowTitle(unsigned long window);

// Real wheel notches from the X server (XTEST): the pointer goes to (x, y) of
// the screen, then each notch is a press and release of button 4 (forward,
// notches > 0) or 5 (back). False when XTEST is not there.
bool FakeWheelNotches(int x, int y, int notches);

}  // namespace kestrane::test
