// The picture model: row layout, storage order and copy-on-write.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "base/Errors.h"
#include "picture/Picture.h"

namespace kastelmo {
namespace {

BitmapInfoHeader header(std::int32_t width, std::int32_t height, std::uint16_t bits) {
  BitmapInfoHeader h;
  h.width = width;
  h.height = height;
  h.bitCount = bits;
  return h;
}

TEST(PictureRows, PaddedToFourBytes) {
  struct Row {
    std::uint64_t width;
    std::uint32_t bits;
    std::uint64_t bytes;
  };
  for (const Row& r : std::vector<Row>{{1, 1, 4},
                                       {32, 1, 4},
                                       {33, 1, 8},
                                       {9, 4, 8},
                                       {3, 8, 4},
                                       {5, 8, 8},
                                       {1, 16, 4},
                                       {3, 16, 8},
                                       {1, 24, 4},
                                       {3, 24, 12},
                                       {5, 24, 16},
                                       {1, 32, 4},
                                       {0, 24, 0},
                                       {0x7FFFFFFF, 32, 0x1FFFFFFFCull}}) {
    EXPECT_EQ(r.bytes, Picture::rowBytes(r.width, r.bits)) << r.width << "x" << r.bits;
  }
  EXPECT_EQ(0u, Picture::rowBytes(UINT64_MAX / 8, 32)) << "overflow gives 0";
}

TEST(PictureRows, StorageOrderFollowsTheHeightsSign) {
  Picture bottomUp = Picture::deviceIndependent(header(2, 3, 8), {}, {});
  EXPECT_TRUE(bottomUp.bottomUp());
  EXPECT_EQ(3, bottomUp.height());
  EXPECT_EQ(4u, bottomUp.stride());
  EXPECT_EQ(12u, bottomUp.pixelBytes());
  EXPECT_EQ(bottomUp.bits() + 8, bottomUp.scanLine(0)) << "the top row is stored last";
  EXPECT_EQ(bottomUp.bits(), bottomUp.scanLine(2));

  Picture topDown = Picture::deviceIndependent(header(2, -3, 8), {}, {});
  EXPECT_FALSE(topDown.bottomUp());
  EXPECT_EQ(3, topDown.height());
  EXPECT_EQ(topDown.bits(), topDown.scanLine(0));

  Picture dd = Picture::deviceDependent(3, 2);
  EXPECT_TRUE(dd.isDeviceDependent());
  EXPECT_FALSE(dd.bottomUp());
  EXPECT_EQ(12u, dd.stride());
  EXPECT_EQ(32, dd.bitCount());
  EXPECT_EQ(std::vector<std::uint8_t>(24, 0),
            std::vector<std::uint8_t>(dd.bits(), dd.bits() + dd.pixelBytes()));
}

TEST(PictureRows, HeightWithoutAnAbsoluteValueIsRefused) {
  EXPECT_THROW(Picture::deviceIndependent(header(1, INT32_MIN, 24), {}, {}), EInvalidGraphic);
}

TEST(PictureCopies, ShareUntilOneSideWrites) {
  Picture a = Picture::deviceIndependent(header(2, 2, 24), {}, {RgbQuad{1, 2, 3, 4}});
  a.mutableScanLine(0)[0] = 7;
  Picture b = a;
  EXPECT_TRUE(a.sharesPixelsWith(b));
  EXPECT_EQ(a.bits(), b.bits());

  b.mutableScanLine(0)[0] = 9;
  EXPECT_FALSE(a.sharesPixelsWith(b));
  EXPECT_EQ(7, a.scanLine(0)[0]) << "the original is unchanged";
  EXPECT_EQ(9, b.scanLine(0)[0]);
  EXPECT_EQ(a.colorTable(), b.colorTable());

  // The other side can now write without copying again.
  const std::uint8_t* before = a.bits();
  a.mutableBits()[1] = 5;
  EXPECT_EQ(before, a.bits());
  EXPECT_EQ(0, b.bits()[1]);
}

TEST(PictureCopies, AssignedCopyDetachesToo) {
  Picture a = Picture::deviceDependent(1, 1);
  Picture b;
  b = a;
  EXPECT_TRUE(b.sharesPixelsWith(a));
  b.mutableBits()[2] = 200;
  EXPECT_EQ(0, a.bits()[2]);
  EXPECT_EQ(200, b.bits()[2]);
}

TEST(PictureEmpty, HasNoPixels) {
  Picture p;
  EXPECT_TRUE(p.isEmpty());
  EXPECT_TRUE(p.isDeviceDependent());
  EXPECT_EQ(nullptr, p.bits());
  EXPECT_EQ(nullptr, p.mutableBits());
  EXPECT_FALSE(p.sharesPixelsWith(Picture()));
}

}  // namespace
}  // namespace kastelmo
