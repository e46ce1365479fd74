#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kastelmo {

// Writes |pieces|, in order, as the whole content of the file |path|: into a
// new temporary file in the same folder (created exclusively, never through a
// link), every write checked, synced when it replaces an existing file, then
// renamed over |path|. The file gets the permission bits of the regular file
// it replaces, or 0666 less the umask. A symbolic link at |path| is replaced
// by the new file; the file it pointed to is left alone. No pieces give a file
// of length 0. A failure leaves an existing file untouched and no partial
// file behind.
// Errors: EFCreateError (with |path| as given) when the file cannot be
// created (missing or unwritable folder, |path| names a folder), EWriteError
// when a write, the sync or the rename fails (a full disk, the file size limit).
void writeWholeFile(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces);
void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace kastelmo
