/*
 * Takes the shared options off the argument list before a program parses its own. The arguments
 * are first sorted without side effects, and only then are the directories entered, so a usage
 * error or --version leaves the working directory as it was.
 */
#include "core/program_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/run_error.h"

namespace catfield {

void enter_directory(const std::filesystem::path& directory, std::string_view option) {
  if (::chdir(directory.c_str()) == 0) return;
  // Copied at once, since building the message may overwrite errno.
  const int error = errno;
  throw RunError(std::string(option) + " " + directory.string() +
                 ": cannot enter the directory: " + std::strerror(error));
}

bool take_common_options(std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  std::vector<std::string> directories;
  bool version = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument are no options here and are passed on.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      kept.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      kept.push_back(argument);
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "-C") {
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
        throw UsageError("-C: a directory is missing (see " + std::string(program_name()) +
                         " --help)");
      }
      // Stepping i consumes the directory, even one that begins with "-".
      directories.push_back(arguments[++i]);
    } else if (argument.starts_with("-C")) {
      directories.push_back(argument.substr(2));
    } else {
      kept.push_back(argument);
    }
  }
  if (version) return true;
  for (const std::string& directory : directories) enter_directory(directory, "-C");
  // Reached only when every directory was entered; a throw before leaves the caller's list
  // untouched.
  arguments = std::move(kept);
  return false;
}

std::string version_text() {
  return std::string(program_name()) + " " + CATFIELD_VERSION + "\n";
}

}  // namespace catfield
