#pragma once
// A scope guard: runs its action when the scope it lives in ends, also when an
// exception leaves it. For clean-ups that have no owner object of their own
// (a device that must leave its scene, a flag to reset, a C library's handle).
//
//   TScopeGuard end{[&] { inflateEnd(&z); }};
#include <utility>

namespace kestrane {

template <class F>
class TScopeGuard {
 public:
  explicit TScopeGuard(F action) : action_(std::move(action)) {}
  ~TScopeGuard() { action_(); }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;

 private:
  F action_;
};

}  // namespace kestrane
