#pragma once

// Writing to standard output and standard error, every write checked (a full
// device, a closed pipe). A JPEG for "-" goes to standard output from the
// core as it is made (Jobs.h); the lines about it come here.

#include <string>
#include <string_view>

namespace kastelmo::cli {

// Writes all of |text| to the file descriptor (base/WriteAll.h); false when
// a write fails.
bool writeAll(int fd, std::string_view text);
bool writeToStandardOutput(std::string_view text);

// Whether |path| is a symbolic link to this process's standard output
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, or a link of the user's): a JPEG
// named so goes to descriptor 1 as for "-", whatever it is open on (a pipe,
// a terminal, a file the shell opened), and no file is made or replaced.
bool namesStandardOutput(const std::string& path);

}  // namespace kastelmo::cli
