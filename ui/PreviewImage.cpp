#include "ui/PreviewImage.h"

#include <algorithm>
#include <new>
#include <vector>

#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/PixelRows.h"

namespace kastelmo {

std::optional<PreviewImage> PreviewImage::load(const std::string& path) {
  try {
    const Picture picture = readBitmapFile(path);
    PreviewImage image;
    image.width_ = picture.width();
    image.height_ = picture.height();
    image.rows_ = picture.fileRows();
    return image;
  } catch (const Error&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::uint64_t PreviewImage::preparationBytes() const { return rows_ ? rows_->preparationBytes() : 0; }

bool PreviewImage::prepare(std::stop_token stop) const {
  if (!rows_) return true;
  try {
    return rows_->prepare(std::move(stop));
  } catch (const Error&) {
    return true;  // the drawings meet the same error at once, and draw nothing
  }
}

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

    // Each row taken is read at those columns only, as a row of tw pixels in
    // the file's format, which the row expansion then turns into colours.
    const RowFormat& format = rows_->format();
    const RowExpander expander(format);
    std::vector<std::uint8_t> narrow(
        static_cast<std::size_t>(rowBytes(static_cast<std::uint64_t>(tw), traitsOf(format.pixels).bitsPerPixel)));
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(tw) * 3);
    std::int32_t expanded = -1;
    for (int y = 0; y < th; ++y) {
      const auto sy = static_cast<std::int32_t>((2 * static_cast<std::int64_t>(y) + 1) * height_ / (2 * th));
      if (sy != expanded) {
        rows_->readColumns(sy, columns, narrow.data());
        expander.toBgr(narrow.data(), tw, bgr.data());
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
    return QImage();  // the file cannot be read, or memory for a row cannot be had: nothing is drawn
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
