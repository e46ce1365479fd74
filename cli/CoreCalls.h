#pragma once

// The command line's call into the core for the source information; the
// conversions go through the core's batch jobs (cli/Jobs.h).

#include <string>

namespace kastelmo::cli {

// The window's source information line for the bitmap at |path|
// ("24 ビットのビットマップファイルです(70312KB)"). Errors: those of reading it.
std::string sourceInformation(const std::string& path);
// The same for the bitmap on standard input, read no further than it reaches.
std::string standardInputInformation();

}  // namespace kastelmo::cli
