#include "jpeg/StripEncoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/Errors.h"
#include "jpeg/EntropyCoding.h"
#include "jpeg/GrowingBytes.h"
#include "jpeg/LibraryCalls.h"

// The library's module interfaces: a strip's entropy encoder is watched
// through its entry points (struct jpeg_entropy_encoder).
extern "C" {
#include <jpegint.h>
}

namespace kastelmo {

namespace {

using entropy::Block;
using entropy::kMostBlocksInMcu;
using jpeglib::underLibrary;

// Measured in wall time, kastelmo-convert -j 1 against -j 2 in alternating
// runs on crops of the benchmark's photograph (quality 75, 2 processors):
// splitting costs a fixed millisecond or two (a second thread and its start,
// its own compression and buffers, mostly the first touch of their memory,
// which is dear on a virtual machine), then a few per cent of the work (the
// seams and the joining: 6 % at quality 100 on the 24-megapixel photograph).
// Two threads took 1.13 x the time of one at a megapixel, 1.01 x at 1.5,
// 1.02 x at 2 (the batch benchmark's camera-sized bitmaps), 0.87 x at 3,
// 0.88 x at 4, 0.87 x at 6 and 0.62 x at 24. A strip of a quarter megapixel
// (48 rows of the 6000-pixel photograph, about 3 ms of work) makes the
// per-strip work vanish and leaves a thread idle at the end for half a strip
// on average.
constexpr StripPlan kMeasuredPlan{std::int64_t{3} << 20, std::int64_t{1} << 18};

// The sink is handed the joined scan in pieces of at least this size.
constexpr std::size_t kWriteBytes = std::size_t{64} << 10;

// The rows of an MCU: 16 in colour (luma sampled 2 x 2, as jpeg_set_defaults
// sets it for YCbCr), 8 in grayscale.
std::int32_t mcuHeightFor(const JpegOptions& options) { return options.grayscale ? 8 : 16; }

std::int64_t stripHeight(std::int32_t width, std::int32_t mcuHeight, const StripPlan& plan) {
  const std::int64_t mcuRowPixels = std::int64_t{width} * mcuHeight;
  return mcuHeight * std::max<std::int64_t>(1, (plan.stripPixels + mcuRowPixels - 1) / mcuRowPixels);
}

// ---- compressing into memory ----

// A compression into a buffer that grows as the library fills it (room for
// a strip of noise at the best quality from the start, touched only as far
// as the library writes).
struct MemoryCompression : jpeglib::Compression {
  jpeg_destination_mgr destination{};
  GrowingBytes buffer;

  MemoryCompression() { buffer.reserve(std::size_t{1} << 20); }

  // Set after describePicture (jpeg_create_compress clears the object).
  void attachDestination() {
    destination.init_destination = initDestination;
    destination.empty_output_buffer = emptyOutputBuffer;
    destination.term_destination = termDestination;
    cinfo.dest = &destination;
  }
  // The bytes the library has written so far.
  std::size_t used() const { return buffer.capacity() - destination.free_in_buffer; }
  // The library writes from the start of the buffer again.
  void rewind() {
    destination.next_output_byte = buffer.data();
    destination.free_in_buffer = buffer.capacity();
  }

 private:
  static MemoryCompression& of(j_compress_ptr cinfo) {
    return static_cast<MemoryCompression&>(jpeglib::compressionOf(cinfo));
  }
  static void initDestination(j_compress_ptr cinfo) { of(cinfo).rewind(); }
  // The whole buffer is full (jdatadst.c's contract): twice the room.
  static boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    MemoryCompression& c = of(cinfo);
    const std::size_t full = c.buffer.capacity();
    if (!c.grow()) std::longjmp(c.jump, 1);
    c.destination.next_output_byte = c.buffer.data() + full;
    c.destination.free_in_buffer = c.buffer.capacity() - full;
    return TRUE;
  }
  static void termDestination(j_compress_ptr) {}
  // Returns before any jump, holding nothing with a destructor.
  bool grow() noexcept {
    try {
      buffer.reserve(buffer.capacity() * 2);
      return true;
    } catch (...) {
      callbackError = std::make_exception_ptr(EOutOfResources());
      return false;
    }
  }
};

// ---- what every strip shares ----

// How the picture is cut.
struct StripShape {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t rowsPerStrip = 0;
  std::int64_t strips = 0;
};

StripShape shapeOf(const Picture& picture, const JpegOptions& options, const StripPlan& plan) {
  StripShape shape;
  shape.width = picture.width();
  shape.height = picture.height();
  shape.rowsPerStrip = std::min<std::int64_t>(stripHeight(shape.width, mcuHeightFor(options), plan), shape.height);
  shape.strips = (shape.height + shape.rowsPerStrip - 1) / shape.rowsPerStrip;
  return shape;
}

// What the scan is coded with: the same for every compression of the
// picture, read from each one the library has started.
struct ScanCoding {
  entropy::ScanLayout layout;
  // The bits of an MCU that repeats the DC predictors with no AC: what
  // follows each strip's last MCU; its last bit is 0.
  std::vector<std::uint8_t> endMark;
};

// Collects bits one per byte, for the end mark.
struct BitList {
  std::vector<std::uint8_t> bits;
  void put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(static_cast<std::uint8_t>((value >> i) & 1u));
  }
};

// The scan's layout as the library set it up in |cinfo| (after
// jpeg_start_compress).
entropy::ScanLayout scanLayoutOf(const jpeg_compress_struct& cinfo) {
  entropy::ScanLayout layout;
  if (cinfo.blocks_in_MCU > kMostBlocksInMcu || cinfo.comps_in_scan > entropy::kMostComponents)
    throw std::logic_error("strips: an MCU beyond the baseline limits");
  layout.blocksInMcu = cinfo.blocks_in_MCU;
  for (int b = 0; b < cinfo.blocks_in_MCU; ++b)
    layout.componentOf[static_cast<std::size_t>(b)] = cinfo.MCU_membership[b];
  for (int c = 0; c < cinfo.comps_in_scan; ++c) {
    const jpeg_component_info& component = *cinfo.cur_comp_info[c];
    const JHUFF_TBL* dc = cinfo.dc_huff_tbl_ptrs[component.dc_tbl_no];
    const JHUFF_TBL* ac = cinfo.ac_huff_tbl_ptrs[component.ac_tbl_no];
    layout.dc[static_cast<std::size_t>(c)] = entropy::huffmanCodes(dc->bits, dc->huffval);
    layout.ac[static_cast<std::size_t>(c)] = entropy::huffmanCodes(ac->bits, ac->huffval);
  }
  return layout;
}

// What the scan of the compression the library started in |cinfo| is coded
// with, checking that its MCU is the one the strips were cut for.
ScanCoding scanCodingOf(const jpeg_compress_struct& cinfo, const JpegOptions& options) {
  if (cinfo.max_v_samp_factor * DCTSIZE != mcuHeightFor(options))
    throw std::logic_error("strips: the library's MCU is not the one planned for");
  ScanCoding coding;
  coding.layout = scanLayoutOf(cinfo);
  BitList mark;
  std::array<Block, kMostBlocksInMcu> zeros{};
  entropy::Predictors fromZero{};
  entropy::codeMcu(coding.layout, zeros.data(), fromZero, mark);
  if (mark.bits.empty() || mark.bits.back() != 0)
    throw std::logic_error("strips: the end mark does not end in a 0 bit");
  coding.endMark = std::move(mark.bits);
  return coding;
}

// Checks that the |size| bytes of |jpeg| are the marker segments that open a
// JPEG, up to and with its first SOS, and nothing after it.
void checkHeaders(const std::uint8_t* jpeg, std::size_t size) {
  std::size_t i = 2;  // SOI
  while (i + 4 <= size && jpeg[i] == 0xFF) {
    const std::uint8_t marker = jpeg[i + 1];
    i += 2 + ((std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3]);
    if (marker == 0xDA) break;
  }
  if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || i != size)
    throw std::logic_error("strips: the library's headers do not end with the scan's");
}

// ---- one thread's strips ----

// Thrown out of a strip that is given up because another failed.
struct Abandoned {};

// A strip compressed: its scan bits without stuffing, coded as though the
// scan began with it, and what its seam takes.
struct CodedStrip {
  GrowingBytes bits;
  // The strip's own bits: [afterFirstMcu, end).
  std::uint64_t afterFirstMcu = 0;
  std::uint64_t end = 0;
  // The first MCU's blocks, coded again at the seam.
  std::array<Block, kMostBlocksInMcu> firstMcu{};
  // The DC values of each component's last block.
  entropy::Predictors last{};
  std::int32_t rows = 0;
};

// One thread's compressor of strips: the library's pipeline on its rows,
// from a source of the thread's own. The strips a thread takes go through one
// compression of the whole picture's height, each strip's rows in turn (they
// are whole MCU rows, which the library codes one by one, knowing nothing of
// where they lie); between two strips the entropy coder alone ends its pass
// and starts afresh (its predictors 0, its bits on a byte boundary). Only the
// picture's last strip, where the library pads the picture's bottom edge,
// has a compression of its own height. So the library's buffers are made
// once per thread, not once per strip.
class StripCompressor : MemoryCompression {
 public:
  StripCompressor(const Picture& picture, const JpegOptions& options, const StripShape& shape)
      : rows_(picture), options_(options), shape_(shape) {
    const bool made = underLibrary(*this, [&] {
      jpeglib::describePicture(*this, shape.width, shape.height, rows_.given(), options);
      attachDestination();
    });
    if (!made) jpeglib::raise(*this);
    for (int b = 0; b < kMostBlocksInMcu; ++b) endMarkRows_[b] = &endMarkBlocks_[b];
  }

  // Starts the compression of the whole picture (the library checks its
  // size here) and returns the headers it writes for it: the headers of the
  // JPEG. Called before any strip.
  std::vector<std::uint8_t> headers() {
    const bool started = underLibrary(*this, [&] {
      startWhole();
      // No rows: the frame and scan headers are written, and nothing more.
      JSAMPROW none = nullptr;
      jpeg_write_scanlines(&cinfo, &none, 0);
    });
    if (!started) jpeglib::raise(*this);
    std::vector<std::uint8_t> headers(buffer.data(), buffer.data() + used());
    checkHeaders(headers.data(), headers.size());
    return headers;
  }

  // What the scan is coded with (once a compression was started).
  const ScanCoding& coding() const noexcept { return *coding_; }

  // Codes rows |first| to |first| + |count| - 1 of the picture into |strip|
  // (its bits' buffer reused), |last| when they are the picture's last. With
  // |progress|, its stop is checked before each row; once |abandoned|, the
  // strip is given up (Abandoned).
  void compress(std::int32_t first, std::int32_t count, bool last, const RowProgress* progress,
                const std::atomic<bool>& abandoned, CodedStrip& strip) {
    strip.rows = count;
    strip_ = &strip;
    atFirstMcu_ = true;
    watchingLastRow_ = false;
    const bool done = underLibrary(*this, [&] {
      if (last) {
        if (running_) jpeg_abort_compress(&cinfo);
        running_ = false;
        cinfo.image_height = static_cast<JDIMENSION>(count);
        jpeg_start_compress(&cinfo, TRUE);
        started();
      } else if (!running_) {
        startWhole();
      }
      // The rows below the strip are other threads' to read.
      rows_.rowsAhead(first, first + count);
      for (std::int32_t i = 0; i < count; ++i) {
        if (progress) progress->throwIfStopped();
        if (abandoned.load(std::memory_order_relaxed)) throw Abandoned();
        JSAMPROW row = rows_.row(first + i);
        // The strip's last MCU row is coded as its last row comes in.
        if (i + 1 == count) {
          watchingLastRow_ = true;
          cinfo.entropy->encode_mcu = watchMcu;
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
      }
      // Every MCU of the strip is coded: the end mark after them, then the
      // library's end of a scan (its bits flushed, the last byte padded).
      const entropy::ScanLayout& layout = coding_->layout;
      for (int b = 0; b < layout.blocksInMcu; ++b) {
        std::memset(endMarkBlocks_[b], 0, sizeof(JBLOCK));
        endMarkBlocks_[b][0] =
            static_cast<JCOEF>(strip_->last[static_cast<std::size_t>(layout.componentOf[static_cast<std::size_t>(b)])]);
      }
      libraryEncodeMcu_(&cinfo, endMarkRows_);
      libraryFinishPass_(&cinfo);
      findBits(strip);
      if (last) {
        jpeg_abort_compress(&cinfo);
      } else {
        cinfo.entropy->start_pass(&cinfo, FALSE);
        watchEntropyCoder();
      }
    });
    if (!done) jpeglib::raise(*this);
  }

 private:
  static StripCompressor& of(j_compress_ptr cinfo) {
    return static_cast<StripCompressor&>(static_cast<MemoryCompression&>(jpeglib::compressionOf(cinfo)));
  }

  // Starts the compression of the picture's height that the strips above
  // the last go through; under the library.
  void startWhole() {
    cinfo.image_height = static_cast<JDIMENSION>(shape_.height);
    jpeg_start_compress(&cinfo, TRUE);
    running_ = true;
    started();
  }

  // After each start of a compression: the scan's coding read at the
  // first, the entropy coder watched.
  void started() {
    if (!coding_) coding_.emplace(scanCodingOf(cinfo, options_));
    watchEntropyCoder();
  }

  // The entropy coder's MCUs come through watchMcu (after each start of its
  // pass, which sets its own).
  void watchEntropyCoder() {
    libraryEncodeMcu_ = cinfo.entropy->encode_mcu;
    libraryFinishPass_ = cinfo.entropy->finish_pass;
    cinfo.entropy->encode_mcu = watchMcu;
  }

  // The strip's first MCU and those of its last MCU row on their way to the
  // library's coder (the others go to it straight); nothing here may throw.
  static boolean watchMcu(j_compress_ptr cinfo, JBLOCKROW* blocks) {
    StripCompressor& c = of(cinfo);
    const entropy::ScanLayout& layout = c.coding_->layout;
    if (c.atFirstMcu_) {
      c.atFirstMcu_ = false;
      // The strip's bits begin here (after the headers the library wrote for
      // its own picture, at its first strip).
      c.rewind();
      for (int b = 0; b < layout.blocksInMcu; ++b)
        std::memcpy(c.strip_->firstMcu[static_cast<std::size_t>(b)].data(), blocks[b][0], sizeof(Block));
      entropy::Predictors fromZero{};
      entropy::BitCount count;
      entropy::codeMcu(layout, c.strip_->firstMcu.data(), fromZero, count);
      c.strip_->afterFirstMcu = count.bits;
      if (!c.watchingLastRow_) cinfo->entropy->encode_mcu = c.libraryEncodeMcu_;
    }
    for (int b = 0; b < layout.blocksInMcu; ++b)
      c.strip_->last[static_cast<std::size_t>(layout.componentOf[static_cast<std::size_t>(b)])] = blocks[b][0][0];
    return c.libraryEncodeMcu_(cinfo, blocks);
  }

  // The strip's bits from what the library wrote since its first MCU; the
  // library writes from the start of the buffer again. Errors: none but
  // programming errors (std::logic_error), raised outside the library.
  void findBits(CodedStrip& strip) {
    const std::size_t size = used();
    rewind();
    strip.bits.resize(size);
    strip.bits.resize(entropy::unstuff(buffer.data(), size, strip.bits.data()));
    // The end mark ends in a 0 bit; the 1 bits after it pad the byte.
    const std::vector<std::uint8_t>& mark = coding_->endMark;
    const int padding = strip.bits.empty() ? 8 : std::countr_one(strip.bits.data()[strip.bits.size() - 1]);
    const std::uint64_t markEnd = strip.bits.size() * std::uint64_t{8} - static_cast<std::uint64_t>(padding);
    if (padding > 7 || markEnd < strip.afterFirstMcu + mark.size())
      throw std::logic_error("strips: a strip's end mark is missing");
    strip.end = markEnd - mark.size();
    for (std::size_t i = 0; i < mark.size(); ++i) {
      if (entropy::bitsAt(strip.bits.data(), strip.end + i, 1) != mark[i])
        throw std::logic_error("strips: a strip's end mark is not where its last byte says");
    }
  }

  jpeglib::RowFeed rows_;
  const JpegOptions& options_;
  const StripShape& shape_;
  std::optional<ScanCoding> coding_;  // set at the first start
  bool running_ = false;              // a compression of the picture's height is under way, between two strips
  boolean (*libraryEncodeMcu_)(j_compress_ptr, JBLOCKROW*) = nullptr;
  void (*libraryFinishPass_)(j_compress_ptr) = nullptr;
  CodedStrip* strip_ = nullptr;
  bool atFirstMcu_ = true;
  bool watchingLastRow_ = false;  // the strip's last row has come in: every MCU watched from here on
  JBLOCK endMarkBlocks_[kMostBlocksInMcu]{};
  JBLOCKROW endMarkRows_[kMostBlocksInMcu]{};
};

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
      } catch (const Abandoned&) {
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

}  // namespace

StripPlan defaultStripPlan() { return kMeasuredPlan; }

bool worthStrips(const Picture& picture, const JpegOptions& options, const StripPlan& plan) {
  return std::int64_t{picture.width()} * picture.height() >= plan.smallestPicture &&
         picture.height() > stripHeight(picture.width(), mcuHeightFor(options), plan);
}

std::int64_t encodeJpegInStrips(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                                HelperThreads* helpers, const StripPlan& plan, const RowProgress* progress) {
  if (picture.isEmpty()) return 0;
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

}  // namespace kastelmo
