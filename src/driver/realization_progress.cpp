/*
 * Turns counts of finished work and elapsed time into one-line progress texts, and builds the
 * callback that decides when such a line is due. The callback measures time from its own creation,
 * returns without output until the next report time, then formats the line and passes it to
 * report_note.
 */
#include "driver/realization_progress.h"

#include <cstdio>
#include <memory>

#include "core/run_error.h"

namespace catfield {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double FIRST_REPORT_SECONDS = 5.0;
constexpr double REPORT_INTERVAL_SECONDS = 10.0;

// The unit changes at two minutes and at two hours: 90 gives "90 s", 300 gives "5 min" and 9000
// gives "2.5 h".
std::string seconds_text(double seconds) {
  char text[32];
  if (seconds < 120.0) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else if (seconds < 7200.0) {
    std::snprintf(text, sizeof text, "%.0f min", seconds / 60.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600.0);
  }
  return text;
}

}  // namespace

std::string realization_progress_text(std::int32_t index, std::int32_t done, std::int32_t total,
                                      double elapsed_seconds) {
  // Both divisions are guarded, so no elapsed time or nothing done gives 0 instead of a division
  // by zero. With 2,000,000 of 10,000,000 cells after 8 s the rate is 250,000 a second and 32 s
  // are left.
  const double rate = elapsed_seconds > 0.0 ? static_cast<double>(done) / elapsed_seconds : 0.0;
  const double left = rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0;
  char text[160];
  std::snprintf(text, sizeof text,
                "realization %d: %d of %d cells (%.0f %%), %.2f million cells/s, about %s left",
                index, done, total, 100.0 * static_cast<double>(done) / static_cast<double>(total),
                rate / 1e6, seconds_text(left).c_str());
  return text;
}

std::string run_progress_text(std::int32_t done, std::int32_t total, std::int32_t ranks,
                              double elapsed_seconds) {
  const double rate = elapsed_seconds > 0.0 ? static_cast<double>(done) / elapsed_seconds : 0.0;
  const double left = rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0;
  char text[160];
  std::snprintf(text, sizeof text,
                "%d of %d realizations done on %d ranks (%.0f %%), %.2f realizations/s, "
                "about %s left",
                done, total, ranks, 100.0 * static_cast<double>(done) / static_cast<double>(total),
                rate, rate > 0.0 ? seconds_text(left).c_str() : "? s");
  return text;
}

VisitProgress realization_progress(std::int32_t index) {
  struct State {
    Clock::time_point start = Clock::now();
    double next_report = FIRST_REPORT_SECONDS;
  };
  // Held by shared pointer so that copies of the returned callback keep one start time and one
  // report time.
  auto state = std::make_shared<State>();
  return [index, state](std::int32_t done, std::int32_t total) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - state->start).count();
    if (elapsed < state->next_report) return;
    // Counted from this report, not from a fixed schedule: a first line at 7 s puts the next at 17
    // s or later.
    state->next_report = elapsed + REPORT_INTERVAL_SECONDS;
    report_note(realization_progress_text(index, done, total, elapsed));
  };
}

}  // namespace catfield
