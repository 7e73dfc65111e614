#pragma once
// Failures travel as exceptions that carry the program's own message text.
// Each module derives its named classes (EPcxError, EGifException, ...) from Exception.
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrane {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The message the user sees and, beside it, why: which check the input
  // failed ("frame count 0"), for logs and `kestrane-tool --verbose`.
  Exception(const std::string& message, std::string reason) : std::runtime_error(message), reason_(std::move(reason)) {}
  std::string Message() const { return what(); }
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// Stream faults, as the toolkit raises them.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// Raised by the bounds-checked binary reader when data ends early or a
// count/offset points outside the data. Each format turns it into its own error.
class EBinaryOverrun : public EReadError {
 public:
  using EReadError::EReadError;
};
// An object or list asked for something out of range.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kestrane
