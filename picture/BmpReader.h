#pragma once

// Reading a Windows bitmap file into a picture.
//
// Every input ends in a picture or in one of the errors of base/Errors.h:
// EFOpenError (cannot open), EReadError (ends too early, read failure),
// EInvalidGraphic (not a bitmap this program takes), EOutOfResources (the
// pixel memory the header asks for cannot be had).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "picture/Picture.h"

namespace kastelmo {

struct ReadLimits {
  // Largest pixel memory a header may ask for; more fails with EOutOfResources.
  // The window and the command line take whatever the system gives; the fuzz
  // target sets a bound.
  std::uint64_t maxPixelBytes = std::numeric_limits<std::uint64_t>::max();
};

// Reads the bitmap file at |path|. The pixel data go straight into the
// picture's own memory with one read.
Picture readBitmapFile(const std::string& path, const ReadLimits& limits = {});

// Reads a bitmap held in memory, with the same rules as a file.
Picture readBitmapMemory(const std::uint8_t* data, std::size_t size, const ReadLimits& limits = {});

}  // namespace kastelmo
