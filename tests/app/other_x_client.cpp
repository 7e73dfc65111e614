// Kept apart from the Qt code: Xlib's macros clash with Qt's names.
#include "other_x_client.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace kestrane::test {

OtherXClient::OtherXClient(unsigned long return_to) : return_to_(return_to) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 700, 0, 200, 100, 0, 0, 0xFFFFFF);
  XStoreName(d, w, "another program");
  XMapRaised(d, w);
  XSync(d, False);
  usleep(100000);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  display_ = d;
}

OtherXClient::~OtherXClient() {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  XSetInputFocus(d, return_to_, RevertToParent, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace kestrane::test
