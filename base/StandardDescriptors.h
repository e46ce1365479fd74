#pragma once

// The standard descriptors 0, 1 and 2 at start-up.
//
// A program started with one of them closed (`prog >&- 2>&-`) would give
// that number to the next file it opens, and whatever it then prints
// (a result line, the progress line, a message) would be written into that
// file: a JPEG being written, say. Both programs call this first thing.

namespace kastelmo {

// Opens /dev/null on each of 0, 1 and 2 that is closed (0 for reading, 1 and
// 2 for writing); those that are open are left as they are. Where /dev/null
// cannot be opened, the root folder holds the number instead (neither
// readable nor writable through it). Returns false when a number could not
// be held at all.
bool openClosedStandardDescriptors() noexcept;

}  // namespace kastelmo
