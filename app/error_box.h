#pragma once
// The application's standard error box, and the guard every command runs
// under: an error that escapes a command ends it and is shown here, as the
// toolkit's application object did. Also the hourglass guard of long operations.
#include <QApplication>
#include <exception>

namespace kestrane {

void ShowException(const std::exception& e);

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

// Shows the hourglass for its lifetime; the default cursor comes back also
// when an error escapes.
class THourglass {
 public:
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

}  // namespace kestrane
