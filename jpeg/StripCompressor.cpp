#include "jpeg/StripCompressor.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#include "base/Errors.h"
#include "jpeg/LibraryCalls.h"

// The library's module interfaces: a strip's entropy encoder is watched
// through its entry points (struct jpeg_entropy_encoder).
extern "C" {
#include <jpegint.h>
}

namespace kastelmo::strips {

namespace {

using entropy::Block;
using entropy::kMostBlocksInMcu;
using jpeglib::underLibrary;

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

// ---- what the library does, checked ----

// Set while the tests stand in for a library whose internals differ.
std::atomic<bool> checksFail{false};

// What the strips are built on holds in the library, as |holds| says, or
// LibraryMismatch(|what|). Never called from the library's own frames.
void expect(bool holds, const char* what) {
  if (!holds || checksFail.load(std::memory_order_relaxed)) throw LibraryMismatch(what);
}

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
  expect(cinfo.blocks_in_MCU <= kMostBlocksInMcu && cinfo.comps_in_scan <= entropy::kMostComponents,
         "strips: an MCU beyond the baseline limits");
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
  expect(cinfo.max_v_samp_factor * DCTSIZE == mcuHeightFor(options),
         "strips: the library's MCU is not the one planned for");
  ScanCoding coding;
  coding.layout = scanLayoutOf(cinfo);
  BitList mark;
  std::array<Block, kMostBlocksInMcu> zeros{};
  entropy::Predictors fromZero{};
  entropy::codeMcu(coding.layout, zeros.data(), fromZero, mark);
  expect(!mark.bits.empty() && mark.bits.back() == 0, "strips: the end mark does not end in a 0 bit");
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
  expect(size >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && i == size,
         "strips: the library's headers do not end with the scan's");
}

}  // namespace

// ---- one thread's strips ----

// StripCompressor's compression: into memory, its entropy coder watched.
class StripCompressor::Library : MemoryCompression {
 public:
  Library(const Picture& picture, const JpegOptions& options, const StripShape& shape)
      : rows_(picture), options_(options), shape_(shape) {
    const bool made = underLibrary(*this, [&] {
      jpeglib::describePicture(*this, shape.width, shape.height, rows_.given(), options);
      attachDestination();
    });
    if (!made) jpeglib::raise(*this);
    for (int b = 0; b < kMostBlocksInMcu; ++b) endMarkRows_[b] = &endMarkBlocks_[b];
  }

  // StripCompressor::headers().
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

  const ScanCoding& coding() const noexcept { return *coding_; }

  // StripCompressor::compress().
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
  static Library& of(j_compress_ptr cinfo) {
    return static_cast<Library&>(static_cast<MemoryCompression&>(jpeglib::compressionOf(cinfo)));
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
    Library& c = of(cinfo);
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
  // LibraryMismatch, raised outside the library.
  void findBits(CodedStrip& strip) {
    const std::size_t size = used();
    rewind();
    strip.bits.resize(size);
    strip.bits.resize(entropy::unstuff(buffer.data(), size, strip.bits.data()));
    // The end mark ends in a 0 bit; the 1 bits after it pad the byte.
    const std::vector<std::uint8_t>& mark = coding_->endMark;
    const int padding = strip.bits.empty() ? 8 : std::countr_one(strip.bits.data()[strip.bits.size() - 1]);
    const std::uint64_t markEnd = strip.bits.size() * std::uint64_t{8} - static_cast<std::uint64_t>(padding);
    expect(padding <= 7 && markEnd >= strip.afterFirstMcu + mark.size(), "strips: a strip's end mark is missing");
    strip.end = markEnd - mark.size();
    for (std::size_t i = 0; i < mark.size(); ++i) {
      expect(entropy::bitsAt(strip.bits.data(), strip.end + i, 1) == mark[i],
             "strips: a strip's end mark is not where its last byte says");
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

void failChecks(bool fail) noexcept { checksFail.store(fail); }

std::int32_t mcuHeightFor(const JpegOptions& options) { return options.grayscale ? 8 : 16; }

StripCompressor::StripCompressor(const Picture& picture, const JpegOptions& options, const StripShape& shape)
    : library_(std::make_unique<Library>(picture, options, shape)) {}

StripCompressor::~StripCompressor() = default;

std::vector<std::uint8_t> StripCompressor::headers() { return library_->headers(); }

const ScanCoding& StripCompressor::coding() const noexcept { return library_->coding(); }

void StripCompressor::compress(std::int32_t first, std::int32_t count, bool last, const RowProgress* progress,
                               const std::atomic<bool>& abandoned, CodedStrip& strip) {
  library_->compress(first, count, last, progress, abandoned, strip);
}

}  // namespace kastelmo::strips
