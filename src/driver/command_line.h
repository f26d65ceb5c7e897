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
};

// Throws RunError for an unknown option or a bad thread count.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text();

}  // namespace catfield
