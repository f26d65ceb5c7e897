// The options every program takes before its own: -C DIR, to run in DIR as
// if started there (as make -C and git -C do), and --version.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace catfield {

// Removes every "-C DIR" (also "-CDIR") and every "--version" from
// `arguments`, up to a "--" that ends the options, and enters each DIR in
// the order given, a relative one from the directory entered before; every
// other relative path of the command line is then taken in the last one.
// Returns true, having entered nothing, when --version was given: the program
// then writes version_text() and ends. Throws UsageError for a -C without a
// directory and RunError naming DIR and the reason when it cannot be entered.
bool take_common_options(std::vector<std::string>& arguments);

// Makes `directory` the working directory. Throws RunError
// "<option> <directory>: cannot enter the directory: <reason>".
void enter_directory(const std::filesystem::path& directory, std::string_view option);

// "<program> <version>" and a line end: the line --version writes.
std::string version_text();

}  // namespace catfield
