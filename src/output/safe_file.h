// Output files that are never seen half-written: the whole content goes to a
// file without a final name first, and gets its name only once it is complete
// and flushed to the disk. Symbolic links planted under a name never redirect
// a write. Used by the simulator and by the companion tools.
#pragma once

#include <filesystem>
#include <string_view>

namespace catfield {

// Where a file is written before it gets its name: an unnamed file where the
// file system has them (a crash while writing leaves nothing at all), else a
// uniquely named hidden file ".catfield-<pid>-<n>.tmp" in the same directory
// (which a crash may leave behind). `named` forces the second form.
enum class TemporaryFile { unnamed_where_supported, named };

// Creates `path` holding exactly `bytes`, failing when any entry of that name
// exists (a dangling symbolic link included). Throws RunError naming the path
// and the system's reason; on failure nothing is left behind.
void create_new_file(const std::filesystem::path& path, std::string_view bytes,
                     TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// Gives `path` exactly `bytes`, atomically replacing whatever entry had that
// name (a symbolic link is replaced itself; its target is never touched).
// Throws RunError naming the path and the system's reason; on failure the
// previous file stays as it was and no temporary file is left behind.
void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// True when an entry of that name exists, a dangling symbolic link included.
// Throws RunError when the system cannot tell.
bool name_is_taken(const std::filesystem::path& path);

}  // namespace catfield
