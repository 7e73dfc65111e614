#pragma once
// A progress bar on stderr for long commands, drawn only when stderr is a
// terminal (scripts and pipes see nothing): done of total items, bytes when
// they are counted, and the rate.
#include <chrono>
#include <cstdint>
#include <string>

namespace kestrane::tool {

class TProgressBar {
 public:
  // unit names the items ("files", "frames"); total_bytes 0: no byte count.
  TProgressBar(std::string unit, int64_t total_items, int64_t total_bytes = 0);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  bool Enabled() const { return enabled_; }
  // Redraws at most ten times a second (and always at the last item).
  void Update(int64_t done_items, int64_t done_bytes = 0);
  // Draws the final state and ends the line.
  void Finish();

  // The line drawn for a state, without the leading carriage return (tests).
  static std::string Line(const std::string& unit, int64_t done, int64_t total, int64_t done_bytes, int64_t total_bytes,
                          double seconds);

 private:
  void Draw(bool force);
  std::string unit_;
  int64_t total_items_, total_bytes_;
  int64_t done_items_ = 0, done_bytes_ = 0;
  bool enabled_;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace kestrane::tool
