#pragma once

// Compressing a picture as a baseline JFIF JPEG through libjpeg: the
// picture's rows read and the JPEG's bytes handed to a sink as the library
// goes, so that memory does not grow with the picture or the JPEG.

#include <cstdint>
#include <optional>
#include <string>

#include "base/HelperThreads.h"
#include "base/Progress.h"
#include "jpeg/ByteSink.h"
#include "jpeg/FileWriter.h"
#include "jpeg/JpegOptions.h"
#include "picture/Picture.h"

namespace kastelmo {

// Compresses |picture|, handing |sink| the bytes as they come (after
// sink.begin(), once the library has accepted the picture's size), and
// returns how many bytes the sink took. A 0-wide or 0-high picture gives no
// bytes and does not begin the sink.
// Errors: EJPEG for a library error (a picture wider or higher than 65500
// pixels, before any row is read and before the sink is begun), the errors
// of reading the rows, and the sink's own, passed through. With |progress|,
// its stop is checked before each row (Cancelled) and the rows done
// reported. With |pool|, a large picture is compressed in strips on the
// pool's threads as well as the caller's (StripEncoder.h), into the same
// bytes, when one of them would help (HelperThreads::anyHelpers); without,
// on the caller's thread alone.
std::int64_t encodeJpeg(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                        const RowProgress* progress = nullptr, HelperThreads* pool = nullptr);

// encodeJpeg into the file |path| through a FileWriter: the temporary file is
// created once the library has accepted the picture's size, and replaces
// |path| once complete (an empty picture gives a file of length 0). Returns
// the bytes written, which for a FIFO or device at |path| are what went into
// it. |pool| as for encodeJpeg; |times|, when given, are the file's access
// and modification times (FileWriter::setTimes). Errors: those of encodeJpeg
// and of FileWriter (EFCreateError, EWriteError); on every one the
// destination is left as it was.
std::int64_t encodeJpegFile(const Picture& picture, const JpegOptions& options, const std::string& path,
                            const RowProgress* progress = nullptr, HelperThreads* pool = nullptr,
                            const std::optional<FileTimes>& times = std::nullopt);

}  // namespace kastelmo
