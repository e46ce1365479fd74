#pragma once

// Reading a Windows bitmap: its layout (headers, masks, colour table, pixel
// format and where the pixel rows lie), checked once. No pixel is read here;
// the picture's rows are read from the file when they are used (RowReader.h).
//
// Every input ends in a layout or in one of the errors of base/Errors.h:
// EFOpenError (cannot open), EReadError (ends too early, read failure),
// EInvalidGraphic (not a bitmap this program takes). The headers are read
// and checked in the order the file holds them, and the first part at fault
// decides; its error's detail names the check and the value ("planes is 2,
// must be 1", "the file ends after 30 bytes, inside the info header ...").

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/BitmapBytes.h"
#include "picture/BitmapLayout.h"
#include "picture/Picture.h"

namespace kastelmo {

// Reads the layout of the bitmap in |bytes|.
BitmapLayout readBitmapLayout(const BitmapBytes& bytes);

// Opens the bitmap file at |path| and reads its layout. The picture keeps the
// file open for its rows.
Picture readBitmapFile(const std::string& path);

// The same for a copy of a bitmap held in memory.
Picture readBitmapMemory(const std::uint8_t* data, std::size_t size);

}  // namespace kastelmo
