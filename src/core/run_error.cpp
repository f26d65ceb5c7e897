/*
 * Builds the lines a program writes on standard error, all starting with the name that run_program
 * stores first. An exception leaving the body is turned into text by message_of_current_exception,
 * written by write_error_line and answered with status 1, while warnings and notes return to their
 * caller.
 */
#include "core/run_error.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ios>
#include <iostream>
#include <new>
#include <ostream>
#include <string>

namespace catfield {
namespace {

// Created at first use, so the name exists even for a message written during static
// initialization.
std::string& name_of_program() {
  static std::string name = "catfield";
  return name;
}

void write_error_line(std::string_view message) {
  // Both the stream and the C buffer are emptied first, so that results already printed come
  // before the error line.
  std::cout.flush();
  std::fflush(stdout);
  std::string line(name_of_program());
  line.append(": ");
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// "<program>: warning: <message>" and the line end.
std::string warning_line(std::string_view message) {
  std::string line(name_of_program());
  line.append(": warning: ");
  line.append(message);
  line.push_back('\n');
  return line;
}

// The message of an exception that escaped a program's body.
std::string message_of_current_exception() {
  // Rethrows the exception being handled, so it may be called only from within a catch block. The
  // handlers are tried in order, which is why the specific types stand before std::exception; a
  // UsageError is caught as a RunError.
  try {
    throw;
  } catch (const RunError& error) {
    return error.what();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::filesystem::filesystem_error& error) {
    std::string message = error.path1().string();
    message.append(": ");
    message.append(error.code().message());
    return message;
  } catch (const std::ios_base::failure& error) {
    return std::string("cannot read or write a file: ") + error.what();
  } catch (const std::exception& error) {
    return std::string("internal error: ") + error.what();
  } catch (...) {
    return "internal error: an unknown exception";
  }
}

}  // namespace

void set_program_name(std::string_view name) {
  name_of_program() = std::string(name);
}

std::string_view program_name() {
  return name_of_program();
}

void report_fatal_error(std::string_view message) {
  write_error_line(message);
  // Exit does not unwind the stack: destructors of the callers' local objects do not run.
  std::exit(1);
}

void report_warning(std::string_view message) {
  const std::string line = warning_line(message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void report_warning(std::ostream& out, std::string_view message) {
  const std::string line = warning_line(message);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void report_note(std::string_view message) {
  std::string line(name_of_program());
  line.append(": ");
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int run_program(std::string_view name, const std::function<int()>& body) {
  set_program_name(name);
  try {
    return body();
  } catch (...) {
    write_error_line(message_of_current_exception());
    return 1;
  }
}

}  // namespace catfield
