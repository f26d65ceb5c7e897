// The program's options. With no argument it runs exactly as the plain
// program does; --threads only changes how fast, never what is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace catfield {

struct CommandLine {
  bool show_help = false;
  std::int32_t threads = 0;  // 0: one worker per hardware thread
  // Without them a run writes only the summary files (and the probability
  // rasters, or the realizations); the statistics are complete either way.
  bool realization_files = true;
  bool probability_files = true;
};

// Throws RunError for an unknown option or a bad thread count.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text();

}  // namespace catfield
