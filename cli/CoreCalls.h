#pragma once

// The command line's only calls into the conversion and the source
// information of the core, one function each, so that a change in what the
// core offers for them touches these two functions and nothing else.

#include <string>

#include "core/Conversion.h"

namespace kastelmo::cli {

// Converts the bitmap at |source| into the JPEG file |dest|, as the window's
// convert button does. Errors: those of convertBitmapToJpeg.
void convertFile(const std::string& source, const std::string& dest, const ConversionOptions& options);

// The window's source information line for the bitmap at |path|
// ("24 ビットのビットマップファイルです(70312KB)"). Errors: those of reading it.
std::string sourceInformation(const std::string& path);

}  // namespace kastelmo::cli
