// Kept apart from the Qt code: Xlib's macros clash with Qt's names.
#include "other_x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

namespace kestrane::test {

// The connection is stored in display_ only after the window is mapped and focused, so ok() stays
// false when XOpenDisplay fails. The connection stays open for the object's whole life, because
// closing it would destroy the window.
OtherXClient::OtherXClient(unsigned long return_to) : return_to_(return_to) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 700, 0, 200, 100, 0, 0, 0xFFFFFF);
  XStoreName(d, w, "another program");
  XMapRaised(d, w);
  XSync(d, False);
  // Waits a tenth of a second after the map so the window can become viewable before the focus
  // call; X refuses focus to a window that is not viewable.
  usleep(100000);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  display_ = d;
}

OtherXClient::~OtherXClient() {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  // The focus is handed back before XCloseDisplay destroys the window; otherwise RevertToParent
  // would leave it on the root window.
  XSetInputFocus(d, return_to_, RevertToParent, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

// Opens a connection of its own, so it works without an OtherXClient and whether or not one
// exists.
std::string ServerWindowTitle(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return "(no display)";
  std::string title = "(no title)";
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length argument counts 32-bit units, so up to 16384 bytes of title are read; only 8-bit
    // data is taken as text.
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 4096, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8) {
      title.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
      break;
    }
    // Frees a property that exists but is not 8-bit before the next name is tried.
    if (data) XFree(data);
  }
  XCloseDisplay(d);
  return title;
}

bool FakeWheelNotches(int x, int y, int notches) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(d);
    return false;
  }
  // Screen -1 means the pointer's current screen. With notches == 0 the pointer still moves, no
  // button is sent, and the call still returns true.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  const unsigned button = notches > 0 ? 4 : 5;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
  // Flushes the fake events to the server before the connection closes.
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace kestrane::test
