/*
 * Sets up libjpeg compressions, turns the library's fatal errors into C++ exceptions and feeds it
 * pixel rows. A fatal error is noted in the Compression and jumps back to underLibrary, after
 * which the caller calls raise outside the library's frames. describePicture must be told the
 * layout RowFeed delivers, or the library would step through rows with the wrong pixel size.
 */
#include "jpeg/LibraryCalls.h"

#include <new>

// The library's message codes (JERR_...).
// clang-format off
#include <jerror.h>
// clang-format on

#include "base/Errors.h"

namespace kastelmo::jpeglib {

namespace {

[[noreturn]] void errorExit(j_common_ptr cinfo) {
  Compression& c = *static_cast<Compression*>(cinfo->client_data);
  c.messageCode = cinfo->err->msg_code;
  std::longjmp(c.jump, 1);
}

// Warnings and trace messages are discarded.
void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}

}  // namespace

Compression::Compression() {
  cinfo.err = jpeg_std_error(&errors);
  // jpeg_std_error fills in every handler, so these replacements must follow it; its own
  // error_exit ends the process.
  errors.error_exit = errorExit;
  errors.emit_message = emitMessage;
  errors.output_message = outputMessage;
  // jpeg_create_compress keeps err and client_data.
  cinfo.client_data = this;
}

void raise(const Compression& c) {
  // Comes first because a callback that jumps back itself leaves messageCode unset.
  if (c.callbackError) std::rethrow_exception(c.callbackError);
  throw EJPEG(c.messageCode);
}

void checkEncodableSize(std::int64_t width, std::int64_t height) {
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) throw EJPEG(JERR_IMAGE_TOO_BIG);
}

RowsGiven rowsGivenFor(PixelFormat pixels) {
  switch (traitsOf(pixels).colourBytes) {
    case ColourBytes::Bgr:
      return RowsGiven::AsStored24;
    case ColourBytes::Bgrx:
      return RowsGiven::AsStored32;
    case ColourBytes::Other:
      break;
  }
  return RowsGiven::Expanded;
}

void describePicture(Compression& c, std::int32_t width, std::int32_t height, RowsGiven rows,
                     const JpegOptions& options) {
  const bool padded = rows == RowsGiven::AsStored32;
  jpeg_create_compress(&c.cinfo);
  c.cinfo.image_width = static_cast<JDIMENSION>(width);
  c.cinfo.image_height = static_cast<JDIMENSION>(height);
  c.cinfo.input_components = padded ? 4 : 3;
  // Set before jpeg_set_defaults, which picks the JPEG colour space from it
  // (YCbCr for every red-green-blue layout).
  c.cinfo.in_color_space = padded ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&c.cinfo);
  // TRUE caps quantisation steps at 255, as baseline JPEG requires, even at low quality.
  jpeg_set_quality(&c.cinfo, options.quality, TRUE);
  // Must follow jpeg_set_defaults, which would choose YCbCr again; the input rows stay in colour.
  if (options.grayscale) jpeg_set_colorspace(&c.cinfo, JCS_GRAYSCALE);
}

RowFeed::RowFeed(const Picture& picture)
    : rows_(picture.rows()), given_(rowsGivenFor(picture.format().pixels)), expander_(rows_->format()) {
  try {
    // A 100-pixel row takes 300 bytes, and row() divides by 3 to get the width back.
    if (given_ == RowsGiven::Expanded) expanded_.resize(static_cast<std::size_t>(picture.width()) * 3);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

JSAMPROW RowFeed::row(std::int32_t y) {
  auto row = const_cast<JSAMPROW>(rows_->row(y));
  if (given_ != RowsGiven::Expanded) return row;
  expander_.toBgr(row, static_cast<std::int32_t>(expanded_.size() / 3), expanded_.data());
  return expanded_.data();
}

}  // namespace kastelmo::jpeglib
