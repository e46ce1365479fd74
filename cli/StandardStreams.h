#pragma once

// Writing to standard output and standard error, every write checked (a full
// device, a closed pipe). A JPEG for "-" goes to standard output from the
// core as it is made (Jobs.h); the lines about it come here.

#include <string_view>

namespace kastelmo::cli {

// Writes all of |text| to the file descriptor; false when a write fails.
bool writeAll(int fd, std::string_view text);
bool writeToStandardOutput(std::string_view text);

}  // namespace kastelmo::cli
