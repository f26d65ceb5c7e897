// Progress of a long step of the report on standard error: silent while the
// step is short, then one line every few seconds, so that a large run with a
// long search radius shows it is working and how far it has come.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace catfield::report {

class ProgressLine {
 public:
  // Seconds since some fixed moment.
  using Clock = std::function<double()>;

  // Nothing is shown for the first QUIET_SECONDS; then at most one line every
  // INTERVAL_SECONDS.
  static constexpr double QUIET_SECONDS = 3.0;
  static constexpr double INTERVAL_SECONDS = 5.0;

  // Lines go to `out` as "<program>: <task>: 42% after 12 s"; `clock` is
  // the steady clock unless a test gives another.
  ProgressLine(std::ostream& out, std::string task, Clock clock = {});

  // Notes that the share `done` (0 to 1) of the step is done.
  void update(double done);

  // Ends the step: "<program>: <task>: done in 14 s" when a line was shown.
  void finish();

 private:
  std::ostream& out_;
  std::string task_;
  Clock clock_;
  double start_ = 0.0;
  double next_line_ = 0.0;
  bool shown_ = false;
};

}  // namespace catfield::report
