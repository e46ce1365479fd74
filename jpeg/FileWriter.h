#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kastelmo {

// Writes |size| bytes to |path| as a whole: into a new temporary file in the
// same folder (created exclusively, never through a link), every write
// checked, synced when it replaces an existing file, then renamed over |path|.
// A failure leaves an existing file untouched and no partial file behind.
// Errors: EFCreateError (with |path|) when the file cannot be created,
// EWriteError when a write, the sync or the rename fails.
void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace kastelmo
