#include "jpeg/JpegEncoder.h"

#include <csetjmp>
#include <cstddef>
#include <exception>
#include <memory>

#include "base/HelperThreads.h"
#include "jpeg/FileWriter.h"
#include "jpeg/LibraryCalls.h"
#include "jpeg/StripEncoder.h"

namespace kastelmo {

namespace {

using jpeglib::Compression;
using jpeglib::underLibrary;

// The destination manager's working buffer: the library fills it, and each
// full buffer (and at the end the part used) goes to the sink.
constexpr std::size_t kWorkingBufferSize = std::size_t{64} << 10;

// One compression of a whole picture on one thread, its bytes handed to a
// sink as the library makes them.
struct WholeCompression : Compression {
  jpeg_destination_mgr destination{};
  ByteSink* sink = nullptr;
  std::int64_t handedOver = 0;
  JOCTET buffer[kWorkingBufferSize];
};

WholeCompression& compressionOf(j_compress_ptr cinfo) {
  return static_cast<WholeCompression&>(jpeglib::compressionOf(cinfo));
}

// Hands |size| bytes of the working buffer to the sink; false (the error
// kept) when the sink failed. Returns before any jump, so that no frame the
// jump leaves holds an exception or another object with a destructor.
bool handOver(WholeCompression& c, std::size_t size) noexcept {
  try {
    c.sink->write(c.buffer, size);
    c.handedOver += static_cast<std::int64_t>(size);
    return true;
  } catch (...) {
    c.callbackError = std::current_exception();
    return false;
  }
}

void initDestination(j_compress_ptr cinfo) {
  WholeCompression& c = compressionOf(cinfo);
  c.destination.next_output_byte = c.buffer;
  c.destination.free_in_buffer = kWorkingBufferSize;
}

// Called when the working buffer is full. The library's contract (jdatadst.c):
// the whole buffer is to be emptied, whatever free_in_buffer says.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
  WholeCompression& c = compressionOf(cinfo);
  if (!handOver(c, kWorkingBufferSize)) std::longjmp(c.jump, 1);
  c.destination.next_output_byte = c.buffer;
  c.destination.free_in_buffer = kWorkingBufferSize;
  return TRUE;
}

// Called by jpeg_finish_compress after the last bytes (not by jpeg_abort or
// jpeg_destroy): the part of the working buffer in use goes to the sink.
void termDestination(j_compress_ptr cinfo) {
  WholeCompression& c = compressionOf(cinfo);
  const std::size_t used = kWorkingBufferSize - c.destination.free_in_buffer;
  if (used != 0 && !handOver(c, used)) std::longjmp(c.jump, 1);
}

// The whole picture through the library on the calling thread.
std::int64_t encodeWhole(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                         const RowProgress* progress) {
  auto c = std::make_unique<WholeCompression>();
  c->sink = &sink;

  // The library checks the picture's size (at most 65500 pixels each way)
  // here, before any row is read or the sink begun.
  const bool started = underLibrary(*c, [&] {
    jpeglib::describePicture(*c, picture.width(), picture.height(), jpeglib::rowsGivenFor(picture.format().pixels),
                             options);
    c->destination.init_destination = initDestination;
    c->destination.empty_output_buffer = emptyOutputBuffer;
    c->destination.term_destination = termDestination;
    c->cinfo.dest = &c->destination;
    jpeg_start_compress(&c->cinfo, TRUE);
  });
  if (!started) jpeglib::raise(*c);
  sink.begin();

  jpeglib::RowFeed rows(picture);
  const std::int64_t height = picture.height();
  // One row per call, the picture's top row first. A stop is taken between
  // rows, outside the library's frames, so Cancelled passes through as any
  // error of reading a row does.
  const bool finished = underLibrary(*c, [&] {
    while (c->cinfo.next_scanline < c->cinfo.image_height) {
      const auto y = static_cast<std::int32_t>(c->cinfo.next_scanline);
      if (progress) {
        progress->throwIfStopped();
        if (progress->rowsDone && y > 0) progress->rowsDone(y, height);
      }
      JSAMPROW row = rows.row(y);
      jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_compress(&c->cinfo);
  });
  if (!finished) jpeglib::raise(*c);
  if (progress && progress->rowsDone) progress->rowsDone(height, height);
  return c->handedOver;
}

}  // namespace

std::int64_t encodeJpeg(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                        const RowProgress* progress, HelperThreads* pool) {
  if (picture.isEmpty()) return 0;
  // Before any strip is planned or any buffer made for the picture's width.
  jpeglib::checkEncodableSize(picture.width(), picture.height());
  // Strips only when a thread would help: split on one thread, a picture
  // takes a little longer than whole (a batch whose every thread has a file
  // of its own to convert, and more to start).
  if (pool && pool->threads() > 1 && pool->anyHelpers()) {
    const StripPlan plan = defaultStripPlan();
    if (worthStrips(picture, options, plan)) return encodeJpegInStrips(picture, options, sink, pool, plan, progress);
  }
  return encodeWhole(picture, options, sink, progress);
}

std::int64_t encodeJpegFile(const Picture& picture, const JpegOptions& options, const std::string& path,
                            const RowProgress* progress, HelperThreads* pool,
                            const std::optional<FileTimes>& times) {
  FileWriter file(path);
  if (times) file.setTimes(*times);
  encodeJpeg(picture, options, file, progress, pool);
  file.commit();
  return file.bytesWritten();
}

}  // namespace kastelmo
