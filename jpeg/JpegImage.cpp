#include "jpeg/JpegImage.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "base/Errors.h"
#include "jpeg/FileWriter.h"
#include "picture/DepthCategory.h"
#include "picture/PixelRows.h"

namespace kastelmo {

namespace {

// The destination manager's working buffer: the library fills it, and each
// full buffer (and at the end the part used) is appended to the output.
constexpr std::size_t kWorkingBufferSize = 4096;

// Everything one compression needs, reachable from the library's callbacks
// through client_data. The library reports errors through error_exit, which
// must not return; a C++ exception thrown through the library's C frames is
// not safe, so error_exit (and a failed append) jumps back to compress() with
// longjmp, as libjpeg's example.c does, and the error is raised from there.
struct Compression {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump{};
  int messageCode = 0;
  bool outOfMemory = false;
  ByteChunks* output = nullptr;
  JOCTET buffer[kWorkingBufferSize];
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

[[noreturn]] void outOfMemory(Compression& c) {
  c.outOfMemory = true;
  std::longjmp(c.jump, 1);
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
  if (!c.output->append(c.buffer, kWorkingBufferSize)) outOfMemory(c);
  c.destination.next_output_byte = c.buffer;
  c.destination.free_in_buffer = kWorkingBufferSize;
  return TRUE;
}

// Called by jpeg_finish_compress after the last bytes (not by jpeg_abort or
// jpeg_destroy): the part of the working buffer in use is appended.
void termDestination(j_compress_ptr cinfo) {
  Compression& c = compressionOf(cinfo);
  const std::size_t used = kWorkingBufferSize - c.destination.free_in_buffer;
  if (used != 0 && !c.output->append(c.buffer, used)) outOfMemory(c);
}

// How the picture's rows reach the library. Blue-green-red rows (24-bit) and
// blue-green-red-pad rows (32-bit, device-dependent, and 32-bit bit fields in
// that same layout) are handed over as stored, without any copy: libjpeg-turbo
// converts them itself, to the same samples as red-green-blue rows. Every
// other kind is expanded row by row into one row buffer.
struct RowSource {
  J_COLOR_SPACE colorSpace = JCS_EXT_BGR;
  int components = 3;
  bool asStored = false;
};

RowSource rowSourceFor(const Picture& picture) {
  if (picture.isDeviceDependent()) return {JCS_EXT_BGRX, 4, true};
  switch (depthCategory(picture)) {
    case DepthCategory::Bit24:
      return {JCS_EXT_BGR, 3, true};
    case DepthCategory::Bit32:
      return {JCS_EXT_BGRX, 4, true};
    case DepthCategory::Custom:
      if (picture.bitCount() == 32 && picture.compression() == kCompressionBitFields &&
          picture.masks() == ColorMasks{0x00FF0000, 0x0000FF00, 0x000000FF}) {
        return {JCS_EXT_BGRX, 4, true};
      }
      return {};
    default:
      return {};
  }
}

// Runs the library from creating the compression object to the end of the
// stream. Returns false when the library stopped through error_exit or the
// output could not be stored (longjmp back to here). Neither this frame nor
// any frame a longjmp leaves holds an object with a destructor, which is what
// makes the jump well defined in C++. The caller destroys the object.
bool compress(Compression& c, const Picture& picture, int quality, bool grayscale, bool progressive) {
  if (setjmp(c.jump) != 0) return false;
  jpeg_create_compress(&c.cinfo);

  c.destination.init_destination = initDestination;
  c.destination.empty_output_buffer = emptyOutputBuffer;
  c.destination.term_destination = termDestination;
  c.cinfo.dest = &c.destination;

  const RowSource source = rowSourceFor(picture);
  c.cinfo.image_width = static_cast<JDIMENSION>(picture.width());
  c.cinfo.image_height = static_cast<JDIMENSION>(picture.height());
  c.cinfo.input_components = source.components;
  // Set before jpeg_set_defaults, which picks the JPEG colour space from it
  // (YCbCr for every red-green-blue layout).
  c.cinfo.in_color_space = source.colorSpace;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  if (grayscale) jpeg_set_colorspace(&c.cinfo, JCS_GRAYSCALE);
  if (progressive) jpeg_simple_progression(&c.cinfo);
  jpeg_start_compress(&c.cinfo, TRUE);

  // The row buffer comes from the library's own pool (freed with the object),
  // after jpeg_start_compress has checked the width.
  JSAMPROW rowBuffer = nullptr;
  if (!source.asStored) {
    rowBuffer = (*c.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c.cinfo), JPOOL_IMAGE,
                                             c.cinfo.image_width * 3, 1)[0];
  }
  // One row per call, the image's top row first.
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    const auto y = static_cast<std::int32_t>(c.cinfo.next_scanline);
    JSAMPROW row;
    if (source.asStored) {
      // The library only reads the rows it is given.
      row = const_cast<JSAMPROW>(picture.scanLine(y));
    } else {
      expandRowBgr(picture, y, rowBuffer);
      row = rowBuffer;
    }
    jpeg_write_scanlines(&c.cinfo, &row, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return true;
}

}  // namespace

void JpegImage::setGrayscale(bool on) {
  if (on == grayscale_) return;
  grayscale_ = on;
  picture_.reset();
}

void JpegImage::assign(const Picture& picture) {
  compressed_.reset();
  picture_ = picture;
}

const ByteChunks& JpegImage::compressedData() {
  if (compressed_) return *compressed_;
  static const ByteChunks kNothing;
  if (!picture_ || picture_->isEmpty()) return kNothing;

  ByteChunks output;
  auto c = std::make_unique<Compression>();
  c->cinfo.err = jpeg_std_error(&c->errors);
  c->errors.error_exit = errorExit;
  c->errors.emit_message = emitMessage;
  c->errors.output_message = outputMessage;
  // jpeg_create_compress keeps err and client_data.
  c->cinfo.client_data = c.get();
  c->output = &output;
  const bool finished = compress(*c, *picture_, quality_, grayscale_, progressive_);
  jpeg_destroy_compress(&c->cinfo);
  if (!finished) {
    if (c->outOfMemory) throw EStreamError();
    throw EJPEG(c->messageCode);
  }
  compressed_ = std::move(output);
  return *compressed_;
}

void JpegImage::saveToFile(const std::string& path) {
  const ByteChunks& data = compressedData();
  writeWholeFile(path, data.pieces());
}

}  // namespace kastelmo
