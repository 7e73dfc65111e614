#pragma once
// The application's standard error box, and the guard every command runs
// under: an error that escapes a command ends it and is shown here, as the
// toolkit's application object did. Also the hourglass guard of long operations.
#include <QApplication>
#include <exception>
#include <string>

#include "core/exception.h"

namespace kestrane {

// A file that could not be opened: the program's own message, and beside it
// the file and why (the check the data failed), which the error box shows as
// its detailed text.
class EOpenFailed : public Exception {
 public:
  EOpenFailed(const std::string& message, std::string file, std::string reason)
      : Exception(message, std::move(reason)), file_(std::move(file)) {}
  const std::string& File() const { return file_; }

 private:
  std::string file_;
};

// Called inside a catch block: raises the error in flight again as an
// EOpenFailed naming file (its message and reason kept).
[[noreturn]] void RethrowForFile(const std::string& file);

// The error box's detailed text for e: "FILE: REASON", the file or the reason
// alone, or empty when the error knows neither.
std::string ErrorDetail(const std::exception& e);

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
