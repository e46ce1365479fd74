#include "jpeg/StripEncoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/Errors.h"
#include "jpeg/EntropyCoding.h"
#include "jpeg/GrowingBytes.h"
#include "jpeg/JpegEncoder.h"
#include "jpeg/LibraryCalls.h"
#include "jpeg/MemorySink.h"
#include "jpeg/StripCompressor.h"
#include "picture/BmpReader.h"

namespace kastelmo {

namespace {

using strips::CodedStrip;
using strips::ScanCoding;
using strips::StripCompressor;
using strips::StripShape;

// Splitting costs a fixed millisecond or two (a second thread and its start,
// its own compression and buffers, mostly the first touch of their memory)
// and a few per cent of the work (the seams and the joining): below three
// megapixels two threads took about as long as one, or longer. A strip of a
// quarter megapixel makes the work of each strip vanish and leaves a thread
// idle at the end for half a strip on average. The figures: bench/README.md.
constexpr StripPlan kMeasuredPlan{std::int64_t{3} << 20, std::int64_t{1} << 18};

// The sink is handed the joined scan in pieces of at least this size.
constexpr std::size_t kWriteBytes = std::size_t{64} << 10;

std::int64_t stripHeight(std::int32_t width, std::int32_t mcuHeight, const StripPlan& plan) {
  const std::int64_t mcuRowPixels = std::int64_t{width} * mcuHeight;
  return mcuHeight * std::max<std::int64_t>(1, (plan.stripPixels + mcuRowPixels - 1) / mcuRowPixels);
}

StripShape shapeOf(const Picture& picture, const JpegOptions& options, const StripPlan& plan) {
  StripShape shape;
  shape.width = picture.width();
  shape.height = picture.height();
  shape.rowsPerStrip =
      std::min<std::int64_t>(stripHeight(shape.width, strips::mcuHeightFor(options), plan), shape.height);
  shape.strips = (shape.height + shape.rowsPerStrip - 1) / shape.rowsPerStrip;
  return shape;
}

// ---- the strips of one picture, on every thread that takes part ----

// The strips are compressed by whichever threads take part, as soon as they
// come: the helpers start on them while the thread that runs the picture
// makes its own compression, which writes the JPEG's headers (and checks the
// picture's size) before the sink is begun; strips coded before then wait
// for it like those coded ahead of their turn.
class StripRun final : public SplitWork {
 public:
  StripRun(const Picture& picture, const JpegOptions& options, const StripShape& shape, ByteSink& sink,
           const RowProgress* progress, unsigned threads)
      : picture_(picture),
        options_(options),
        shape_(shape),
        sink_(sink),
        progress_(progress),
        // Two strips a thread may wait for their turn: the written one is
        // then rarely the one the others wait on.
        window_(2 * std::size_t{threads} + 1),
        waiting_(window_) {}

  // On the thread that runs the picture, before its own strips: its
  // compression made, the headers written (the sink begun) and the strips
  // coded so far after them. An error is the run's, before any strip's.
  void open() noexcept {
    try {
      own_ = std::make_unique<StripCompressor>(picture_, options_, shape_);
      const std::vector<std::uint8_t> headers = own_->headers();
      sink_.begin();
      sink_.write(headers.data(), headers.size());
      bytes_ = static_cast<std::int64_t>(headers.size());
    } catch (const std::bad_alloc&) {
      fail(-1, std::make_exception_ptr(EOutOfResources()));
      return;
    } catch (...) {
      fail(-1, std::current_exception());
      return;
    }
    std::unique_lock lock(mutex_);
    // The writer's own copy: this thread's compression goes when its last
    // strip is coded, before the others' strips are written.
    coding_.emplace(own_->coding());
    writeReady(lock);
  }

  // The strips the thread that runs the picture takes, with the compression
  // open() made.
  void takeOwnParts() noexcept { takeParts(std::move(own_)); }

  void takeParts() noexcept override { takeParts(nullptr); }

  // Once every thread has left takeParts(): the error of the strip nearest
  // the top (the opening's first), or the end of the scan written. Returns
  // the bytes written.
  std::int64_t finish() {
    if (error_) std::rethrow_exception(error_);
    if (written_ != shape_.strips) throw std::logic_error("strips: a strip was not written");
    joined_.padLastByte();
    std::vector<std::uint8_t> end(joined_.data(), joined_.data() + joined_.size());
    end.insert(end.end(), {0xFF, 0xD9});  // EOI
    sink_.write(end.data(), end.size());
    return bytes_ + static_cast<std::int64_t>(end.size());
  }

 private:
  void takeParts(std::unique_ptr<StripCompressor> compressor) noexcept {
    std::int64_t index = 0;
    CodedStrip strip;
    while (claim(index, strip.bits)) {
      try {
        if (!compressor) compressor = std::make_unique<StripCompressor>(picture_, options_, shape_);
        const std::int64_t first = index * shape_.rowsPerStrip;
        const auto count = static_cast<std::int32_t>(std::min(shape_.rowsPerStrip, shape_.height - first));
        compressor->compress(static_cast<std::int32_t>(first), count, index + 1 == shape_.strips, progress_, abandoned_,
                             strip);
        deliver(index, std::move(strip));
      } catch (const strips::Abandoned&) {
        return;
      } catch (const std::bad_alloc&) {
        fail(index, std::make_exception_ptr(EOutOfResources()));
        return;
      } catch (...) {
        fail(index, std::current_exception());
        return;
      }
    }
  }

  // The next strip to compress, once it is within the window of strips
  // that may be coded ahead of the one to write; false when there is none
  // or the run failed.
  // With it, a buffer for its bits that a written strip left (kept for
  // the next strip: the buffers are made once, not once per strip).
  bool claim(std::int64_t& index, GrowingBytes& bits) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return failed_ || next_ >= shape_.strips || next_ < written_ + static_cast<std::int64_t>(window_);
    });
    if (failed_ || next_ >= shape_.strips) return false;
    index = next_++;
    if (!spareBits_.empty()) {
      bits = std::move(spareBits_.back());
      spareBits_.pop_back();
    }
    return true;
  }

  // Keeps strip |index| until its turn, and writes what is ready.
  void deliver(std::int64_t index, CodedStrip strip) {
    std::unique_lock lock(mutex_);
    waiting_[static_cast<std::size_t>(index) % window_] = std::move(strip);
    writeReady(lock);
  }

  // Unless another thread is writing or the headers are not yet written:
  // writes the next strip if it is ready, and every one ready after it.
  void writeReady(std::unique_lock<std::mutex>& lock) {
    if (writing_ || !coding_) return;
    writing_ = true;
    for (;;) {
      std::optional<CodedStrip>& slot = waiting_[static_cast<std::size_t>(written_) % window_];
      if (failed_ || !slot) break;
      CodedStrip next = std::move(*slot);
      slot.reset();
      lock.unlock();
      try {
        write(next);
      } catch (...) {
        lock.lock();
        writing_ = false;
        failLocked(written_, std::current_exception());
        return;
      }
      lock.lock();
      spareBits_.push_back(std::move(next.bits));
      ++written_;
      changed_.notify_all();
    }
    writing_ = false;
  }

  // Joins |strip| onto the scan, handing the sink the whole bytes once
  // there are a working buffer's worth; on one thread at a time, in strip
  // order.
  void write(const CodedStrip& strip) {
    entropy::codeMcu(coding_->layout, strip.firstMcu.data(), predictors_, joined_);
    joined_.append(strip.bits.data(), strip.afterFirstMcu, strip.end);
    predictors_ = strip.last;
    if (joined_.size() >= kWriteBytes) {
      sink_.write(joined_.data(), joined_.size());
      bytes_ += static_cast<std::int64_t>(joined_.size());
      joined_.clear();
    }
    rowsWritten_ += strip.rows;
    if (progress_ && progress_->rowsDone && rowsWritten_ < shape_.height)
      progress_->rowsDone(rowsWritten_, shape_.height);
  }

  void fail(std::int64_t index, std::exception_ptr error) noexcept {
    const std::lock_guard lock(mutex_);
    failLocked(index, std::move(error));
  }
  void failLocked(std::int64_t index, std::exception_ptr error) noexcept {
    if (!failed_ || index < failedStrip_) {
      error_ = std::move(error);
      failedStrip_ = index;
    }
    failed_ = true;
    abandoned_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
  }

  const Picture& picture_;
  const JpegOptions& options_;
  const StripShape& shape_;
  ByteSink& sink_;
  const RowProgress* progress_;
  const std::size_t window_;
  // The compression of the thread that runs the picture, made by open().
  std::unique_ptr<StripCompressor> own_;

  std::mutex mutex_;
  std::condition_variable changed_;                 // a strip written, or the run failed
  std::int64_t next_ = 0;                           // the next strip to claim
  std::int64_t written_ = 0;                        // strips written
  bool writing_ = false;                            // a thread is writing
  std::vector<std::optional<CodedStrip>> waiting_;  // coded strips by index modulo window_
  std::vector<GrowingBytes> spareBits_;
  bool failed_ = false;
  std::int64_t failedStrip_ = 0;  // -1: the opening
  std::exception_ptr error_;
  std::atomic<bool> abandoned_{false};
  // Set once the headers are written (open()); the writer's from then on.
  std::optional<ScanCoding> coding_;

  // The writer's, one thread at a time.
  entropy::StuffedBytes joined_;
  entropy::Predictors predictors_{};
  std::int64_t bytes_ = 0;
  std::int64_t rowsWritten_ = 0;
};

// The picture compressed in strips as |plan| cuts it, on the calling thread
// and on those |helpers| lend. Errors: encodeJpegInStrips', and
// strips::LibraryMismatch.
std::int64_t runStrips(const Picture& picture, const JpegOptions& options, ByteSink& sink, HelperThreads* helpers,
                       const StripPlan& plan, const RowProgress* progress) {
  const StripShape shape = shapeOf(picture, options, plan);
  StripRun run(picture, options, shape, sink, progress, helpers ? helpers->threads() : 1);
  {
    // The helpers first: they start on the strips while this thread opens
    // the picture.
    const PostedWork posted(helpers, run);
    run.open();
    run.takeOwnParts();
  }  // every helper has left the run here
  const std::int64_t written = run.finish();
  if (progress && progress->rowsDone) progress->rowsDone(picture.height(), picture.height());
  return written;
}

// The picture whole, on the calling thread alone: the bytes the strips give
// where the library takes them.
std::int64_t encodeOnThisThread(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                                const RowProgress* progress) {
  return encodeJpeg(picture, options, sink, progress);
}

// ---- whether the library codes strips as they are built ----

// Whether the library is known to code strips as StripCompressor expects.
enum class Verdict {
  Unknown,  // not checked yet, or the check could not be made (memory)
  Fits,
  Differs,
};

std::mutex verdictMutex;
Verdict verdict = Verdict::Unknown;  // under verdictMutex

// A small picture to check the library with: 24-bit, 45 x 37, detail in
// every block (AC codes of many lengths, DC differences both ways), its
// right edge and its last strip shorter than the rest, as the library pads
// them.
Picture checkPicture() {
  constexpr std::uint32_t kWidth = 45, kHeight = 37, kStride = (kWidth * 3 + 3) & ~3u;
  constexpr std::uint32_t kPixelOffset = 54, kFileSize = kPixelOffset + kStride * kHeight;
  std::vector<std::uint8_t> bmp(kFileSize, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, kFileSize);
  put32(10, kPixelOffset);
  put32(14, 40);  // BITMAPINFOHEADER
  put32(18, kWidth);
  put32(22, kHeight);  // bottom row first
  bmp[26] = 1;         // planes
  bmp[28] = 24;        // bits a pixel
  put32(34, kStride * kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint32_t noise = x * 2654435761u ^ y * 40503u;
      noise ^= noise >> 15;
      noise *= 2246822519u;
      noise ^= noise >> 13;
      std::uint8_t* pixel = &bmp[kPixelOffset + y * kStride + x * 3];
      pixel[0] = static_cast<std::uint8_t>(x * 5 + (noise & 63));
      pixel[1] = static_cast<std::uint8_t>(y * 7 + ((noise >> 8) & 31));
      pixel[2] = static_cast<std::uint8_t>(noise >> 16);
    }
  }
  return readBitmapMemory(bmp.data(), bmp.size());
}

// Compresses the check picture whole and in strips of one MCU row, in colour
// and in grayscale: the library fits when the bytes are the same and no
// check of it failed.
Verdict checkLibrary() noexcept {
  try {
    const Picture picture = checkPicture();
    for (const bool grayscale : {false, true}) {
      const JpegOptions options(90, grayscale);
      std::vector<std::uint8_t> whole;
      std::vector<std::uint8_t> inStrips;
      MemorySink wholeSink(whole);
      MemorySink stripSink(inStrips);
      encodeJpeg(picture, options, wholeSink);
      runStrips(picture, options, stripSink, nullptr, StripPlan{0, 0}, nullptr);
      if (inStrips != whole) return Verdict::Differs;
    }
    return Verdict::Fits;
  } catch (const std::logic_error&) {
    return Verdict::Differs;
  } catch (...) {
    return Verdict::Unknown;
  }
}

// Whether the library codes strips as they are built: checked at the first
// picture split (the threads that split one meanwhile wait for the answer),
// then known.
bool libraryFits() {
  const std::lock_guard lock(verdictMutex);
  if (verdict == Verdict::Unknown) verdict = checkLibrary();
  return verdict == Verdict::Fits;
}

void distrustLibrary() {
  const std::lock_guard lock(verdictMutex);
  verdict = Verdict::Differs;
}

}  // namespace

StripPlan defaultStripPlan() { return kMeasuredPlan; }

bool worthStrips(const Picture& picture, const JpegOptions& options, const StripPlan& plan) {
  return std::int64_t{picture.width()} * picture.height() >= plan.smallestPicture &&
         picture.height() > stripHeight(picture.width(), strips::mcuHeightFor(options), plan);
}

std::int64_t encodeJpegInStrips(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                                HelperThreads* helpers, const StripPlan& plan, const RowProgress* progress) {
  if (picture.isEmpty()) return 0;
  // Before any strip is planned or posted.
  jpeglib::checkEncodableSize(picture.width(), picture.height());
  if (!libraryFits()) return encodeOnThisThread(picture, options, sink, progress);
  try {
    return runStrips(picture, options, sink, helpers, plan, progress);
  } catch (const std::logic_error& e) {
    // A check failed on this picture although the library passed the one at
    // first use (or the strips broke a promise of their own): part of the
    // JPEG may have gone to the sink, so this picture fails; the next ones
    // are compressed whole.
    distrustLibrary();
    throw Error(ErrorKind::Jpeg, {}, 0, e.what());
  }
}

void simulateLibraryMismatch(bool mismatch) {
  strips::failChecks(mismatch);
  const std::lock_guard lock(verdictMutex);
  verdict = Verdict::Unknown;
}

}  // namespace kastelmo
