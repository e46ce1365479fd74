// libFuzzer target: compressing in strips gives the bytes of compressing
// whole. Any bytes read as a bitmap, their colour reduction, quality and
// grayscale switch taken from bytes 6 to 8 as fuzz_convert takes them, are
// compressed whole on one thread, then in strips of one MCU row (a seam every
// 16 rows, 8 in grayscale) on the calling thread alone and on 3 threads, and
// as encodeJpeg takes a pool of 3: all give the same bytes, or fail with the
// same error.
//
// Pictures of more than kMostPixels are left out, so that the work of a run
// stays small, but for those wider or higher than a JPEG can be: whatever
// their header promises, every way refuses them at once, within the
// fuzzer's memory limit. Seed it with fuzz/corpus/read_bitmap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/HelperThreads.h"
#include "jpeg/JpegEncoder.h"
#include "jpeg/MemorySink.h"
#include "jpeg/StripEncoder.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/SetDepth.h"

namespace {

using kastelmo::DepthCategory;
constexpr DepthCategory kTargets[] = {DepthCategory::Bit1,  DepthCategory::Bit4,  DepthCategory::Bit8,
                                      DepthCategory::Bit15, DepthCategory::Bit16, DepthCategory::Bit24,
                                      DepthCategory::Bit32};

constexpr std::int64_t kMostPixels = std::int64_t{1} << 20;
constexpr std::int32_t kLargestJpegSide = 65500;  // the library's JPEG_MAX_DIMENSION
constexpr kastelmo::StripPlan kSmallestStrips{0, 0};

// The JPEG, or the kind of error that ended it.
struct Result {
  std::vector<std::uint8_t> jpeg;
  std::string error;
  bool operator==(const Result&) const = default;
};

template <class Encode>
Result run(const Encode& encode) {
  Result r;
  kastelmo::MemorySink sink(r.jpeg);
  try {
    const std::int64_t written = encode(sink);
    if (written != static_cast<std::int64_t>(r.jpeg.size())) std::abort();
  } catch (const kastelmo::Error& e) {
    r.jpeg.clear();
    r.error = e.kind();
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept from run to run, as a program keeps its threads.
  static kastelmo::HelperThreads three(3);
  const int reduction = size > 6 ? data[6] % 8 : 0;
  const int quality = size > 7 ? data[7] % 101 : 75;
  const bool grayscale = size > 8 && (data[8] & 1) != 0;
  std::optional<kastelmo::Picture> picture;
  try {
    picture = kastelmo::readBitmapMemory(data, size);
    if (reduction != 0) kastelmo::setDepth(*picture, kTargets[reduction - 1]);
  } catch (const kastelmo::Error&) {
    return 0;
  }
  const bool beyondJpeg = picture->width() > kLargestJpegSide || picture->height() > kLargestJpegSide;
  if (std::int64_t{picture->width()} * picture->height() > kMostPixels && !beyondJpeg) return 0;

  const kastelmo::JpegOptions options(quality, grayscale);
  const Result whole = run([&](kastelmo::ByteSink& sink) { return kastelmo::encodeJpeg(*picture, options, sink); });
  const Result alone = run([&](kastelmo::ByteSink& sink) {
    return kastelmo::encodeJpegInStrips(*picture, options, sink, nullptr, kSmallestStrips);
  });
  const Result threaded = run([&](kastelmo::ByteSink& sink) {
    return kastelmo::encodeJpegInStrips(*picture, options, sink, &three, kSmallestStrips);
  });
  const Result pooled = run([&](kastelmo::ByteSink& sink) {
    return kastelmo::encodeJpeg(*picture, options, sink, nullptr, &three);
  });
  if (!(alone == whole) || !(threaded == whole) || !(pooled == whole)) std::abort();
  // An empty picture (no row, or no column) gives no bytes and no error, however wide.
  if (beyondJpeg && !picture->isEmpty() && whole.error != "EJPEG") std::abort();
  return 0;
}
