#pragma once

// One conversion: read the source bitmap, set its depth if asked, encode it
// as JPEG and write the destination. Shared by the window's convert button and
// the command line, so both write the same bytes; and the inspection of a
// source that both show.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/HelperThreads.h"
#include "base/Progress.h"
#include "core/Reduction.h"
#include "jpeg/FileWriter.h"
#include "picture/Picture.h"

namespace kastelmo {

struct ConversionOptions {
  Reduction reduction = Reduction::None;
  bool grayscale = false;
  int quality = 100;
  // When set, the reduction follows the grayscale coupling for the source
  // just read (8-bit for a palette source, else 24-bit), as the window would
  // choose it right after inspecting this source.
  bool coupleReductionToSource = false;
};

// One end of a conversion: the file at |path|, or with |stream| set that
// open descriptor (standard input or output), read or written as a stream
// and left open; |path| then only names it in errors ("-").
struct Endpoint {
  Endpoint(std::string path) : path(std::move(path)) {}  // NOLINT(google-explicit-constructor): a path is one
  Endpoint(std::string name, int stream) : path(std::move(name)), stream(stream) {}

  std::string path;
  std::optional<int> stream;
  // A destination file's access and modification times, given to it before
  // it takes its name (none: those of its writing).
  std::optional<FileTimes> times;
};

// A source's picture and the bytes it takes: the file's size, or what was
// read of the stream.
struct SourceBitmap {
  Picture picture;
  std::int64_t bytes = 0;
};

// Reads the bitmap at |source|. A stream is copied, no further than its
// bitmap reaches, into a temporary file in $TMPDIR (or /tmp) that has no
// name, so that none is left however the process ends. Errors: those of
// reading it; EFOpenError (with the stream's name) when no temporary file
// can be made.
SourceBitmap readSource(const Endpoint& source);

// The source information line of the bitmap at |source|, as the window
// shows it after a pick: "24 ビットのビットマップファイルです(70312KB)". Reads
// the bitmap's layout, no pixels (a stream: its bytes, no further than the
// bitmap reaches, counted as its size). Errors: those of reading it.
std::string sourceInformation(const Endpoint& source);

// Where temporary files go: $TMPDIR, or /tmp when it is not set (a stream's
// copy, a streamed list's checks).
std::string temporaryFolder();

// Runs the conversion and returns the bytes written to |dest| (for a FIFO,
// device or stream, what went into it); a JPEG for a stream goes to it as it
// is made, with no file on the way. Errors: those of reading, setting the
// depth and writing. With |progress|, a stop asked for ends it between rows
// with Cancelled (an existing destination left as it was, no temporary
// file), and each row done is reported. With |pool|, a large picture is
// compressed in strips on its threads too; without, on the caller's alone.
std::int64_t convertBitmapToJpeg(const Endpoint& source, const Endpoint& dest, const ConversionOptions& options,
                                 const RowProgress* progress = nullptr, HelperThreads* pool = nullptr);

// What a conversion wrote: the bytes, and the reduction it applied (with
// grayscale coupled to the source, the one the source's palette chose).
struct ConvertedJpeg {
  std::int64_t bytes = 0;
  Reduction reduction = Reduction::None;
};

// convertBitmapToJpeg, telling the reduction applied too.
ConvertedJpeg convertBitmap(const Endpoint& source, const Endpoint& dest, const ConversionOptions& options,
                            const RowProgress* progress = nullptr, HelperThreads* pool = nullptr);

}  // namespace kastelmo
