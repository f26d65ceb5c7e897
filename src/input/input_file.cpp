// Opening the input files, and turning the stream's own failures into the
// run's error reports.
#include "input/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>

#include "core/run_error.h"

namespace catfield {

void read_input_file(const std::string& file_name,
                     const std::function<void(std::istream& in)>& parse) {
  // A directory opens like a file on some systems and only fails on reading.
  std::error_code status_error;
  if (std::filesystem::is_directory(file_name, status_error)) {
    throw RunError(file_name + ": cannot read: it is a directory, not a file");
  }
  errno = 0;
  std::ifstream in(file_name, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    const int reason = errno;
    throw RunError(file_name +
                   ": cannot open: " + (reason != 0 ? std::strerror(reason) : "unknown reason"));
  }
  try {
    parse(in);
  } catch (const std::ios_base::failure& failure) {
    // The file buffer throws when the system's read fails, with its errno.
    const std::error_code code = failure.code();
    const bool system_reason = code.value() != 0 && (code.category() == std::generic_category() ||
                                                     code.category() == std::system_category());
    throw RunError(file_name + ": cannot read: " +
                   (system_reason ? code.message() : std::string(failure.what())));
  }
}

}  // namespace catfield
