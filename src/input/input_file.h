// Opening an input file of the run for reading, with the one kind of message
// for every way that can fail (missing, unreadable, not a regular file, a read
// error).
#pragma once

#include <functional>
#include <istream>
#include <string>

namespace catfield {

// Opens file_name (in the current working directory when relative) and hands
// the stream to parse. Throws RunError "<file>: cannot open: <reason>" when it
// is missing or unreadable, "<file>: cannot read: <reason>" for a directory, a
// named pipe, a device or anything else that is not a regular file (refused
// before it is opened for reading, so a pipe never blocks the run) and for a
// failure while reading; the file is closed before returning or throwing.
void read_input_file(const std::string& file_name,
                     const std::function<void(std::istream& in)>& parse);

}  // namespace catfield
