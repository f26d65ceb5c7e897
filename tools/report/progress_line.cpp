/*
 * Writes progress lines at limited intervals, timed by a replaceable clock. The constructor sets
 * the first deadline, update writes once it has passed and sets the next, and finish writes only
 * if update did.
 */
#include "progress_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/run_error.h"

namespace catfield::report {
namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, std::string task, Clock clock)
    : out_(out), task_(std::move(task)), clock_(clock ? std::move(clock) : Clock(steady_seconds)) {
  start_ = clock_();
  next_line_ = start_ + QUIET_SECONDS;
}

void ProgressLine::update(double done) {
  const double now = clock_();
  if (now < next_line_) return;
  // Rounded down, so 0.999 shows as 99.
  const int percent = static_cast<int>(std::floor(std::clamp(done, 0.0, 1.0) * 100.0));
  out_ << program_name() << ": " << task_ << ": " << percent << "% after "
       << static_cast<long long>(now - start_) << " s" << std::endl;
  shown_ = true;
  // Counted from now rather than from the missed deadline, so a long gap between updates brings no
  // burst of lines.
  next_line_ = now + INTERVAL_SECONDS;
}

void ProgressLine::finish() {
  if (!shown_) return;
  out_ << program_name() << ": " << task_ << ": done in "
       << static_cast<long long>(clock_() - start_) << " s" << std::endl;
  shown_ = false;
}

}  // namespace catfield::report
