/*
 * Draws a one-line progress bar on stderr and redraws it in place with a carriage return. The
 * constructor checks once whether stderr is a terminal; when it is not, every draw does nothing.
 * Update stores the counts and asks Draw to redraw, which it does at most every 100 ms unless
 * forced. Finish forces a last draw and ends the line. The destructor ends the line only if Finish
 * never ran. Line is a pure formatter shared by Draw and the tests.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kestrane::tool {

namespace {

// Uses binary units with one decimal: 1536 gives "1.5 KiB" and 500 gives "500 B".
std::string Size(double bytes) {
  char buf[32];
  if (bytes >= 1024.0 * 1024.0)
    std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024.0));
  else if (bytes >= 1024.0)
    std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  return buf;
}

}  // namespace

// last_draw_ starts a second before start_, so the first Update passes the 100 ms throttle and
// draws at once.
TProgressBar::TProgressBar(std::string unit, int64_t total_items, int64_t total_bytes)
    : unit_(std::move(unit)),
      total_items_(total_items),
      total_bytes_(total_bytes),
      enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_ - std::chrono::seconds(1)) {}

TProgressBar::~TProgressBar() {
  // A command that fails part-way leaves the bar's line ended for its message.
  if (enabled_ && !finished_) std::fputc('\n', stderr);
}

std::string TProgressBar::Line(const std::string& unit, int64_t done, int64_t total, int64_t done_bytes,
                               int64_t total_bytes, double seconds) {
  constexpr int kWidth = 24;
  // Progress is measured in bytes when they are counted, otherwise in items. With no total at all
  // the bar shows full.
  const double part = total_bytes > 0 ? static_cast<double>(done_bytes) / total_bytes
                      : total > 0     ? static_cast<double>(done) / total
                                      : 1.0;
  // Rounds to the nearest cell: 5 of 8 items gives 0.625 × 24 + 0.5, so 15 '#' and 9 '.'. The
  // clamp keeps a count past the total inside the 24 cells.
  const int filled = std::clamp(static_cast<int>(part * kWidth + 0.5), 0, kWidth);
  std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
  line += std::to_string(done) + "/" + std::to_string(total) + " " + unit;
  char buf[64];
  if (total_bytes > 0) {
    line += ", " + Size(static_cast<double>(done_bytes)) + " of " + Size(static_cast<double>(total_bytes));
    // A rate is shown only once time has passed, which avoids dividing by zero on a draw at the
    // very start.
    if (seconds > 0) line += ", " + Size(done_bytes / seconds) + "/s";
  } else if (seconds > 0) {
    std::snprintf(buf, sizeof buf, ", %.1f %s/s", done / seconds, unit.c_str());
    line += buf;
  }
  return line;
}

void TProgressBar::Update(int64_t done_items, int64_t done_bytes) {
  done_items_ = done_items;
  done_bytes_ = done_bytes;
  // Reaching the total forces the draw, so the last item is never lost to the throttle.
  Draw(done_items >= total_items_);
}

void TProgressBar::Finish() {
  // Repeated calls are ignored, and finished_ stops the destructor from adding a second newline.
  if (finished_) return;
  Draw(true);
  if (enabled_) std::fputc('\n', stderr);
  finished_ = true;
}

void TProgressBar::Draw(bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Erase to the end of the line: a shorter line follows a longer one.
  std::fprintf(stderr, "\r%s\033[K",
               Line(unit_, done_items_, total_items_, done_bytes_, total_bytes_, seconds).c_str());
  std::fflush(stderr);
}

}  // namespace kestrane::tool
