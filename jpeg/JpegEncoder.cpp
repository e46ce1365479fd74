#include "jpeg/JpegEncoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it (kept below them by hand:
// the include sorting would put a C header first).
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "base/Errors.h"
#include "jpeg/FileWriter.h"
#include "picture/PixelRows.h"

namespace kastelmo {

namespace {

// The destination manager's working buffer: the library fills it, and each
// full buffer (and at the end the part used) goes to the sink.
constexpr std::size_t kWorkingBufferSize = std::size_t{64} << 10;

// Everything one compression needs, reachable from the library's callbacks
// through client_data. The library reports errors through error_exit, which
// must not return; a C++ exception thrown through the library's C frames is
// not safe, so error_exit (and a sink that failed) jumps back with longjmp,
// as libjpeg's example.c does, and the error is raised from there.
struct Compression {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump{};
  int messageCode = 0;
  ByteSink* sink = nullptr;
  std::int64_t handedOver = 0;
  std::exception_ptr sinkError;
  JOCTET buffer[kWorkingBufferSize];

  // Safe whether or not jpeg_create_compress got through: it checks what
  // was made.
  ~Compression() { jpeg_destroy_compress(&cinfo); }
};

Compression& compressionOf(j_common_ptr cinfo) { return *static_cast<Compression*>(cinfo->client_data); }
Compression& compressionOf(j_compress_ptr cinfo) { return *static_cast<Compression*>(cinfo->client_data); }

[[noreturn]] void errorExit(j_common_ptr cinfo) {
  Compression& c = compressionOf(cinfo);
  c.messageCode = cinfo->err->msg_code;
  std::longjmp(c.jump, 1);
}

// Warnings and trace messages are discarded.
void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}

// Hands |size| bytes of the working buffer to the sink; false (the error
// kept) when the sink failed. Returns before any jump, so that no frame the
// jump leaves holds an exception or another object with a destructor.
bool handOver(Compression& c, std::size_t size) noexcept {
  try {
    c.sink->write(c.buffer, size);
    c.handedOver += static_cast<std::int64_t>(size);
    return true;
  } catch (...) {
    c.sinkError = std::current_exception();
    return false;
  }
}

void initDestination(j_compress_ptr cinfo) {
  Compression& c = compressionOf(cinfo);
  c.destination.next_output_byte = c.buffer;
  c.destination.free_in_buffer = kWorkingBufferSize;
}

// Called when the working buffer is full. The library's contract (jdatadst.c):
// the whole buffer is to be emptied, whatever free_in_buffer says.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
  Compression& c = compressionOf(cinfo);
  if (!handOver(c, kWorkingBufferSize)) std::longjmp(c.jump, 1);
  c.destination.next_output_byte = c.buffer;
  c.destination.free_in_buffer = kWorkingBufferSize;
  return TRUE;
}

// Called by jpeg_finish_compress after the last bytes (not by jpeg_abort or
// jpeg_destroy): the part of the working buffer in use goes to the sink.
void termDestination(j_compress_ptr cinfo) {
  Compression& c = compressionOf(cinfo);
  const std::size_t used = kWorkingBufferSize - c.destination.free_in_buffer;
  if (used != 0 && !handOver(c, used)) std::longjmp(c.jump, 1);
}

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

[[noreturn]] void raise(const Compression& c) {
  if (c.sinkError) std::rethrow_exception(c.sinkError);
  throw EJPEG(c.messageCode);
}

}  // namespace

std::int64_t encodeJpeg(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                        const RowProgress* progress) {
  if (picture.isEmpty()) return 0;

  auto c = std::make_unique<Compression>();
  c->cinfo.err = jpeg_std_error(&c->errors);
  c->errors.error_exit = errorExit;
  c->errors.emit_message = emitMessage;
  c->errors.output_message = outputMessage;
  // jpeg_create_compress keeps err and client_data.
  c->cinfo.client_data = c.get();
  c->sink = &sink;

  // How the rows reach the library. Blue-green-red rows (24-bit) and
  // blue-green-red-pad rows (32-bit, decoded, and 32-bit bit fields in that
  // same layout) are handed over as they come, without any copy:
  // libjpeg-turbo converts them itself, to the same samples as red-green-blue
  // rows. Every other format is expanded row by row into one row buffer.
  const ColourBytes bytes = traitsOf(picture.format().pixels).colourBytes;
  const bool padded = bytes == ColourBytes::Bgrx;

  // The library checks the picture's size (at most 65500 pixels each way)
  // here, before any row is read or the sink begun.
  const bool started = underLibrary(*c, [&] {
    jpeg_create_compress(&c->cinfo);
    c->destination.init_destination = initDestination;
    c->destination.empty_output_buffer = emptyOutputBuffer;
    c->destination.term_destination = termDestination;
    c->cinfo.dest = &c->destination;
    c->cinfo.image_width = static_cast<JDIMENSION>(picture.width());
    c->cinfo.image_height = static_cast<JDIMENSION>(picture.height());
    c->cinfo.input_components = padded ? 4 : 3;
    // Set before jpeg_set_defaults, which picks the JPEG colour space from it
    // (YCbCr for every red-green-blue layout).
    c->cinfo.in_color_space = padded ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_quality(&c->cinfo, options.quality, TRUE);
    if (options.grayscale) jpeg_set_colorspace(&c->cinfo, JCS_GRAYSCALE);
    jpeg_start_compress(&c->cinfo, TRUE);
  });
  if (!started) raise(*c);
  sink.begin();

  const std::unique_ptr<RowSource> rows = picture.rows();
  const bool expand = bytes == ColourBytes::Other;
  const RowExpander expander(rows->format());
  std::vector<std::uint8_t> expanded(expand ? static_cast<std::size_t>(picture.width()) * 3 : 0);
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
      // The library only reads the rows it is given.
      auto row = const_cast<JSAMPROW>(rows->row(y));
      if (expand) {
        expander.toBgr(row, picture.width(), expanded.data());
        row = expanded.data();
      }
      jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_compress(&c->cinfo);
  });
  if (!finished) raise(*c);
  if (progress && progress->rowsDone) progress->rowsDone(height, height);
  return c->handedOver;
}

std::int64_t encodeJpegFile(const Picture& picture, const JpegOptions& options, const std::string& path,
                            const RowProgress* progress, TemporaryFileKind temporaryFiles) {
  FileWriter file(path, temporaryFiles);
  encodeJpeg(picture, options, file, progress);
  file.commit();
  return file.bytesWritten();
}

}  // namespace kastelmo
