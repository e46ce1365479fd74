#pragma once

// What the encoders share in calling libjpeg: one compression object that is
// destroyed on every path, the library's error exits brought back to the
// caller and raised as the program's errors, and the picture's parameters
// set the one way that gives the bytes the program writes.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it (kept below them by hand:
// the include sorting would put a C header first).
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "jpeg/JpegOptions.h"
#include "picture/Picture.h"
#include "picture/PixelFormat.h"
#include "picture/PixelRows.h"
#include "picture/RowSource.h"

namespace kastelmo::jpeglib {

// A compression object, its client_data pointing at this struct (or the
// struct that derives from it). The library reports errors through
// error_exit, which must not return; a C++ exception thrown through the
// library's C frames is not safe, so error_exit (and a callback of ours that
// failed, keeping its error in callbackError) jumps back with longjmp, as
// libjpeg's example.c does, and the error is raised from there.
struct Compression {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  int messageCode = 0;
  std::exception_ptr callbackError;

  Compression();
  // Safe whether or not jpeg_create_compress got through: it checks what
  // was made.
  ~Compression() { jpeg_destroy_compress(&cinfo); }
  Compression(const Compression&) = delete;
  Compression& operator=(const Compression&) = delete;
};

inline Compression& compressionOf(j_compress_ptr cinfo) { return *static_cast<Compression*>(cinfo->client_data); }

// Runs |step|, calls into the library, so that the library's error exits
// come back here: false when one did. Neither this frame nor any frame the
// jump leaves (the step's own among them) may hold an object with a
// destructor, which is what makes the jump well defined in C++. An
// exception the step throws from outside the library passes through.
template <class Step>
bool underLibrary(Compression& c, const Step& step) {
  if (setjmp(c.jump) != 0) return false;
  step();
  return true;
}

// Raises the error that ended a step: a callback's own, else EJPEG with the
// library's message code.
[[noreturn]] void raise(const Compression& c);

// How a picture's rows are handed to the library. Blue-green-red rows
// (24-bit) and blue-green-red-pad rows (32-bit, decoded, and 32-bit bit
// fields in that same layout) go as they come, without any copy:
// libjpeg-turbo converts them itself, to the same samples as red-green-blue
// rows. Every other format is expanded to blue-green-red row by row.
enum class RowsGiven { AsStored24, AsStored32, Expanded };
RowsGiven rowsGivenFor(PixelFormat pixels);

// The library's own limit on a picture's size, checked as the library checks
// it when a compression starts (at most JPEG_MAX_DIMENSION, 65500 pixels,
// each way): EJPEG with the library's code (JERR_IMAGE_TOO_BIG) for a larger
// picture. Checked before anything is made for the picture, so that a
// header that promises billions of pixels costs nothing before its refusal.
void checkEncodableSize(std::int64_t width, std::int64_t height);

// Creates the compression object (under the library: it may fail) and sets
// a picture of |width| x |height| with rows given as |rows|, compressed as
// |options| say. The destination is the caller's to set before
// jpeg_start_compress.
void describePicture(Compression& c, std::int32_t width, std::int32_t height, RowsGiven rows,
                     const JpegOptions& options);

// The rows of a picture as the library takes them (see RowsGiven), any row
// on demand, the cheapest top row first.
class RowFeed {
 public:
  // Errors: EOutOfResources when memory for a few rows cannot be had.
  explicit RowFeed(const Picture& picture);

  RowsGiven given() const noexcept { return given_; }

  // Row |y| from the top, valid until the next call. The library only reads
  // the rows it is given. Errors: those of reading the row.
  JSAMPROW row(std::int32_t y);
  // The rows asked for next are |first| to |end| - 1 (RowSource::rowsAhead).
  void rowsAhead(std::int32_t first, std::int32_t end) { rows_->rowsAhead(first, end); }

 private:
  std::unique_ptr<RowSource> rows_;
  RowsGiven given_;
  RowExpander expander_;
  std::vector<std::uint8_t> expanded_;
};

}  // namespace kastelmo::jpeglib
