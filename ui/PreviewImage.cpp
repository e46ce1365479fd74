#include "ui/PreviewImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/PixelRows.h"

namespace kastelmo {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// What may follow the info header before the pixels: three masks and a
// colour table of at most 256 four-byte entries.
constexpr std::uint64_t kMostAfterHeader = 12 + 256 * 4;
// Headers longer than this (which no writer makes) are left to the reader
// reading the whole file.
constexpr std::uint64_t kMostHeaderBytes = 1 << 20;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads up to |n| bytes at |offset|; returns how many there were.
std::size_t readAt(int fd, std::uint8_t* out, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::shared_ptr<const int> openFile(const std::string& path, std::uint64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  auto file = std::shared_ptr<const int>(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st {};
  // The reader takes regular files only.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

}  // namespace

std::optional<PreviewImage> PreviewImage::load(const std::string& path) {
  try {
    std::uint64_t fileSize = 0;
    auto file = openFile(path, fileSize);
    if (!file) return std::nullopt;

    // The headers, masks and colour table: everything before the pixels.
    std::uint64_t headerSize = 0;
    std::uint8_t sizeField[4];
    if (fileSize >= kFileHeaderSize + 4 && readAt(*file, sizeField, 4, kFileHeaderSize) == 4) {
      headerSize = le32(sizeField);
    }
    const std::uint64_t prefixSize = std::min(fileSize, kFileHeaderSize + headerSize + kMostAfterHeader);

    PreviewImage image;
    if (headerSize > kMostHeaderBytes) {
      image.picture_ = readBitmapFile(path);
    } else {
      std::vector<std::uint8_t> prefix(static_cast<std::size_t>(prefixSize));
      prefix.resize(readAt(*file, prefix.data(), prefix.size(), 0));
      // The reader takes short pixel data (the rest stays zero), so these
      // bytes load exactly when the whole file does: the same header checks,
      // and the same pixel memory asked for (given lazily, never touched).
      Picture shell = readBitmapMemory(prefix.data(), prefix.size());
      if (shell.isDeviceDependent() && !shell.isEmpty()) {
        // Run-length data: decoded from the whole file.
        image.picture_ = readBitmapFile(path);
      } else if (!shell.isDeviceDependent()) {
        const BitmapInfoHeader& h = shell.header();
        // Where the reader found the pixels: after the headers, the masks
        // that follow a 40-byte header, and the colour table.
        std::uint64_t offset = kFileHeaderSize + h.size;
        if (h.size == kInfoHeaderSize && h.compression == kCompressionBitFields) offset += 12;
        offset += shell.colorTable().size() * (h.size == kCoreHeaderSize ? 3u : 4u);
        // The bytes it took: the image size field (or the padded rows when it
        // is 0), no more than the file has and the picture holds.
        const std::uint64_t imageSize =
            h.sizeImage != 0 ? h.sizeImage : static_cast<std::uint64_t>(shell.stride()) * shell.height();
        const std::uint64_t left = fileSize > offset ? fileSize - offset : 0;
        image.pixelBytes_ = std::min<std::uint64_t>({imageSize, left, shell.pixelBytes()});
        image.pixelOffset_ = offset;
        image.bottomUp_ = shell.bottomUp();
        image.rowsFromFile_ = true;
        image.file_ = std::move(file);
        // The format without pixels: header, masks and colour table.
        BitmapInfoHeader format = h;
        format.height = 0;
        image.picture_ = Picture::deviceIndependent(format, shell.masks(), shell.colorTable());
        image.width_ = shell.width();
        image.height_ = shell.height();
        return image;
      }
    }
    image.width_ = image.picture_.width();
    image.height_ = image.picture_.height();
    return image;
  } catch (const Error&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

// Copies the pixels at |columns| of a stored row |src| of |bitCount| bits per
// pixel, in order, into |dst| (a row of columns.size() pixels, zeroed).
void gatherColumns(const std::uint8_t* src, std::uint16_t bitCount, const std::vector<std::int32_t>& columns,
                   std::uint8_t* dst) {
  if (bitCount >= 8) {
    const std::size_t bytes = bitCount / 8;
    for (std::size_t x = 0; x < columns.size(); ++x) {
      std::memcpy(dst + x * bytes, src + static_cast<std::size_t>(columns[x]) * bytes, bytes);
    }
    return;
  }
  // 1 and 4 bits: the leftmost pixel in the high bits of each byte.
  const unsigned mask = (1u << bitCount) - 1;
  for (std::size_t x = 0; x < columns.size(); ++x) {
    const std::uint64_t bit = static_cast<std::uint64_t>(columns[x]) * bitCount;
    const unsigned value = (src[bit / 8] >> (8 - bitCount - bit % 8)) & mask;
    const std::uint64_t to = x * bitCount;
    dst[to / 8] = static_cast<std::uint8_t>(dst[to / 8] | (value << (8 - bitCount - to % 8)));
  }
}

}  // namespace

QImage PreviewImage::sample(QSize target) const {
  if (width_ <= 0 || height_ <= 0 || target.isEmpty()) return QImage();
  try {
    QImage out(target, QImage::Format_RGB32);
    if (out.isNull()) return out;
    const int tw = target.width();
    const int th = target.height();

    // The picture's column under each output column's centre.
    std::vector<std::int32_t> columns(static_cast<std::size_t>(tw));
    for (int x = 0; x < tw; ++x) {
      columns[x] = static_cast<std::int32_t>((2 * static_cast<std::int64_t>(x) + 1) * width_ / (2 * tw));
    }

    // Each row taken is narrowed to those columns in a one-row picture of
    // the same format, which the program's row expansion then turns into
    // colours: the work per row follows the drawing's width.
    Picture narrow;
    std::vector<std::uint8_t> stored;  // one stored row of the file
    if (rowsFromFile_) {
      BitmapInfoHeader oneRow = picture_.header();
      oneRow.width = tw;
      oneRow.height = 1;
      oneRow.sizeImage = 0;
      narrow = Picture::deviceIndependent(oneRow, picture_.masks(), picture_.colorTable());
      stored.resize(static_cast<std::size_t>(Picture::rowBytes(static_cast<std::uint64_t>(width_), oneRow.bitCount)));
    } else {
      narrow = Picture::deviceDependent(tw, 1);
    }
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(tw) * 3);
    std::int32_t expanded = -1;
    for (int y = 0; y < th; ++y) {
      const auto sy = static_cast<std::int32_t>((2 * static_cast<std::int64_t>(y) + 1) * height_ / (2 * th));
      if (sy != expanded) {
        std::uint8_t* row = narrow.mutableScanLine(0);
        std::memset(row, 0, narrow.stride());
        if (rowsFromFile_) {
          const std::uint64_t storageRow = bottomUp_ ? static_cast<std::uint64_t>(height_ - 1 - sy) : sy;
          const std::uint64_t start = storageRow * stored.size();
          std::size_t got = 0;
          if (start < pixelBytes_) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(stored.size(), pixelBytes_ - start));
            got = readAt(*file_, stored.data(), n, pixelOffset_ + start);
          }
          // Bytes the file does not have are zero, as in the reader's picture.
          std::memset(stored.data() + got, 0, stored.size() - got);
          gatherColumns(stored.data(), picture_.bitCount(), columns, row);
        } else {
          gatherColumns(picture_.scanLine(sy), 32, columns, row);
        }
        expandRowBgr(narrow, 0, bgr.data());
        expanded = sy;
      }
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < tw; ++x) {
        const std::uint8_t* p = bgr.data() + 3 * static_cast<std::size_t>(x);
        line[x] = qRgb(p[2], p[1], p[0]);
      }
    }
    return out;
  } catch (const Error&) {
    return QImage();  // memory for a row cannot be had: nothing is drawn
  } catch (const std::bad_alloc&) {
    return QImage();
  }
}

QImage PreviewImage::render(QSize target) const {
  if (target.isEmpty()) return QImage();
  const QSize fine(std::min(width_, 2 * target.width()), std::min(height_, 2 * target.height()));
  QImage image = sample(fine);
  if (image.isNull() || fine == target) return image;
  return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace kastelmo
