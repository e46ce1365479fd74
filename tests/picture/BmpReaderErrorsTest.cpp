// Every way reading a bitmap can fail, with its error kind (the messages are core/Texts.h's),
// from a file and from memory alike.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ReadHelpers.h"
#include "base/Errors.h"
#include "picture/BitmapBytes.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "support/LimitedMemory.h"

namespace kastelmo::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// A valid 2 by 2 24-bit bitmap to start each broken one from.
BmpBuilder valid24() {
  BmpBuilder b;
  b.width = 2;
  b.height = 2;
  b.bitCount = 24;
  b.pixels.assign(16, 0x55);
  return b;
}

BmpBuilder with(const std::function<void(BmpBuilder&)>& change) {
  BmpBuilder b = valid24();
  change(b);
  return b;
}

std::vector<Rgb> grays(int n) {
  std::vector<Rgb> p;
  for (int i = 0; i < n; ++i) p.push_back(Rgb{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
  return p;
}

struct ErrorCase {
  std::string name;
  Bytes bytes;
  std::string kind;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.name; }

std::vector<ErrorCase> errorCases() {
  std::vector<ErrorCase> cases;
  auto readError = [&](std::string name, Bytes b) { cases.push_back({std::move(name), std::move(b), "EReadError"}); };
  auto invalid = [&](std::string name, Bytes b) {
    cases.push_back({std::move(name), std::move(b), "EInvalidGraphic"});
  };

  // Shorter than the 14-byte file header, or ending inside the info header.
  readError("TwoBytes", text("BM"));
  readError("TextOf13Bytes", text("Hello, world!"));
  readError("FileHeaderOnly", cut(valid24().bytes(), 14));
  readError("EndsInHeaderSize", cut(valid24().bytes(), 16));
  readError("EndsInInfoHeader", cut(valid24().bytes(), 14 + 39));
  readError("EndsInCoreHeader", cut(with([](BmpBuilder& b) { b.headerSize = 12; }).bytes(), 14 + 11));
  readError("EndsInLongHeader", cut(with([](BmpBuilder& b) { b.headerSize = 108; }).bytes(), 14 + 107));
  // A header claiming 4 GiB in a small file ends inside the header; nothing that big is made.
  readError("HeaderSizeBeyondFile", [] {
    Bytes b = valid24().bytes();
    b[14] = b[15] = b[16] = b[17] = 0xFF;
    return b;
  }());
  // Ending inside the masks or the colour table.
  readError("EndsInMasks", cut(with([](BmpBuilder& b) {
                                 b.bitCount = 16;
                                 b.compression = 3;
                                 b.masks = {{0xF800, 0x07E0, 0x001F}};
                               }).bytes(),
                               14 + 40 + 11));
  readError("EndsInColorTable", cut(with([](BmpBuilder& b) {
                                      b.bitCount = 8;
                                      b.palette = grays(256);
                                    }).bytes(),
                                    14 + 40 + 1023));
  readError("EndsInColorTableOfColorsUsed", cut(with([](BmpBuilder& b) {
                                                  b.clrUsed = 3;
                                                  b.palette = grays(3);
                                                }).bytes(),
                                                14 + 40 + 11));
  readError("EndsInCoreColorTable", cut(with([](BmpBuilder& b) {
                                          b.headerSize = 12;
                                          b.bitCount = 4;
                                          b.palette = grays(16);
                                        }).bytes(),
                                        14 + 12 + 47));

  // Not a bitmap.
  invalid("TextFile", text("This is a plain text file, not a picture.\n"));
  invalid("SignatureSwapped", [] {
    Bytes b = valid24().bytes();
    std::swap(b[0], b[1]);
    return b;
  }());
  for (std::uint32_t size : {0u, 11u, 13u, 16u, 39u}) {
    invalid("HeaderSize" + std::to_string(size), with([&](BmpBuilder& b) { b.headerSize = size; }).bytes());
  }
  invalid("Planes0", with([](BmpBuilder& b) { b.planes = 0; }).bytes());
  invalid("Planes2", with([](BmpBuilder& b) { b.planes = 2; }).bytes());
  invalid("CorePlanes2", with([](BmpBuilder& b) {
                           b.headerSize = 12;
                           b.planes = 2;
                         }).bytes());
  invalid("ColorTableOf257", with([](BmpBuilder& b) {
                               b.bitCount = 8;
                               b.clrUsed = 257;
                               b.palette = grays(257);
                             }).bytes());
  invalid("ColorTableOf257In24Bit", with([](BmpBuilder& b) {
                                      b.clrUsed = 257;
                                      b.palette = grays(257);
                                    }).bytes());
  invalid("ColorTableOf4Billion", with([](BmpBuilder& b) { b.clrUsed = 0xFFFFFFFF; }).bytes());
  for (std::uint16_t bits : {0, 2, 3, 5, 7, 12, 15, 31, 33, 48, 64, 0xFFFF}) {
    invalid("BitCount" + std::to_string(bits), with([&](BmpBuilder& b) { b.bitCount = bits; }).bytes());
  }
  invalid("CoreBitCount2", with([](BmpBuilder& b) {
                             b.headerSize = 12;
                             b.bitCount = 2;
                           }).bytes());
  for (std::uint16_t bits : {1, 4, 8, 24}) {
    invalid("BitFieldsWith" + std::to_string(bits) + "Bits", with([&](BmpBuilder& b) {
                                                               b.bitCount = bits;
                                                               if (bits <= 8) b.palette = grays(1 << bits);
                                                               b.compression = 3;
                                                               b.masks = {{0xFF0000, 0xFF00, 0xFF}};
                                                             }).bytes());
  }
  invalid("EmbeddedJpeg", with([](BmpBuilder& b) { b.compression = 4; }).bytes());
  invalid("EmbeddedPng", with([](BmpBuilder& b) { b.compression = 5; }).bytes());
  invalid("Compression6", with([](BmpBuilder& b) {
                            b.bitCount = 32;
                            b.compression = 6;
                          }).bytes());
  invalid("CompressionHuge", with([](BmpBuilder& b) { b.compression = 0x80000001; }).bytes());
  invalid("Rle8With4Bits", with([](BmpBuilder& b) {
                             b.bitCount = 4;
                             b.palette = grays(16);
                             b.compression = 1;
                           }).bytes());
  invalid("Rle8With24Bits", with([](BmpBuilder& b) { b.compression = 1; }).bytes());
  invalid("Rle4With8Bits", with([](BmpBuilder& b) {
                             b.bitCount = 8;
                             b.palette = grays(256);
                             b.compression = 2;
                           }).bytes());
  invalid("Rle8TopDown", with([](BmpBuilder& b) {
                           b.bitCount = 8;
                           b.palette = grays(256);
                           b.compression = 1;
                           b.height = -2;
                           b.pixels = {2, 0, 0, 1};
                         }).bytes());
  invalid("Rle4TopDown", with([](BmpBuilder& b) {
                           b.bitCount = 4;
                           b.palette = grays(16);
                           b.compression = 2;
                           b.height = -2;
                           b.pixels = {2, 0, 0, 1};
                         }).bytes());
  invalid("NegativeWidth", with([](BmpBuilder& b) { b.width = -2; }).bytes());
  invalid("NegativeWidthZeroHeight", with([](BmpBuilder& b) {
                                       b.width = -1;
                                       b.height = 0;
                                     }).bytes());
  invalid("WidthZeroHeightTwo", with([](BmpBuilder& b) { b.width = 0; }).bytes());
  invalid("WidthZeroHeightMinusTwo", with([](BmpBuilder& b) {
                                       b.width = 0;
                                       b.height = -2;
                                     }).bytes());
  invalid("HeightInt32Min", with([](BmpBuilder& b) { b.height = INT32_MIN; }).bytes());
  // Headers of 41 to 51 bytes with bit fields: the masks run past the header,
  // and a file that ends inside them is cut short.
  for (std::uint32_t size : {41u, 44u, 48u, 51u}) {
    BmpBuilder b = with([&](BmpBuilder& b) {
      b.bitCount = 16;
      b.compression = 3;
      b.masks = {{0xF800, 0x07E0, 0x001F}};
    });
    Bytes bytes = cut(b.bytes(), 14 + 40 + 11);
    bytes[14] = static_cast<std::uint8_t>(size);
    readError("BitFieldsHeader" + std::to_string(size) + "EndsInMasks", bytes);
  }

  return cases;
}

class ReadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadErrors, FromFileAndMemoryWithItsKind) {
  const ErrorCase& c = GetParam();
  const std::string path = tempPath();
  writeBytes(path, c.bytes);
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "from file" : "from memory");
    try {
      if (fromFile) {
        readBitmapFile(path);
      } else {
        readBitmapMemory(c.bytes.data(), c.bytes.size());
      }
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(c.kind.c_str(), e.kind());
      EXPECT_EQ(e.path(), "") << "only an open error names the file";
      EXPECT_NE(e.detail(), "") << "every refusal of the headers says why";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadErrors, ::testing::ValuesIn(errorCases()),
                         [](const auto& info) { return info.param.name; });

// What each check says: which check refused and the value it refused. A
// file with several faults is refused by the first part at fault, in the
// order the file holds its parts (file header, info header, planes, masks,
// colour table, then format and size).
TEST(ReadErrorDetails, NameTheCheckAndTheValue) {
  struct Case {
    std::string name;
    Bytes bytes;
    const char* kind;
    std::string detail;
  };
  const auto rle8 = [](BmpBuilder& b) {
    b.bitCount = 8;
    b.palette = grays(256);
    b.compression = 1;
    b.pixels = {2, 0, 0, 1};
  };
  const Case cases[] = {
      {"Signature", text("This is a plain text file, not a picture.\n"), "EInvalidGraphic",
       "the file starts with bytes 54 68, not \"BM\""},
      {"HeaderSize20", with([](BmpBuilder& b) { b.headerSize = 20; }).bytes(), "EInvalidGraphic",
       "info header size 20 is neither 12 nor 40 or more"},
      {"Planes2", with([](BmpBuilder& b) { b.planes = 2; }).bytes(), "EInvalidGraphic", "planes is 2, must be 1"},
      {"CorePlanes0", with([](BmpBuilder& b) {
                        b.headerSize = 12;
                        b.planes = 0;
                      }).bytes(),
       "EInvalidGraphic", "planes is 0, must be 1"},
      {"ColorTableOf300", with([](BmpBuilder& b) {
                            b.bitCount = 8;
                            b.clrUsed = 300;
                            b.palette = grays(300);
                          }).bytes(),
       "EInvalidGraphic", "colour table of 300 entries exceeds 256"},
      {"ColorTableOf4Billion", with([](BmpBuilder& b) { b.clrUsed = 0xFFFFFFFF; }).bytes(), "EInvalidGraphic",
       "colour table of 4294967295 entries exceeds 256"},
      {"BitCount7", with([](BmpBuilder& b) { b.bitCount = 7; }).bytes(), "EInvalidGraphic",
       "bit count 7 is not 1, 4, 8, 16, 24 or 32"},
      {"BitFieldsWith24Bits", with([](BmpBuilder& b) {
                                b.compression = 3;
                                b.masks = {{0xFF0000, 0xFF00, 0xFF}};
                              }).bytes(),
       "EInvalidGraphic", "bit fields need bit count 16 or 32, not 24"},
      {"Rle8With24Bits", with([](BmpBuilder& b) { b.compression = 1; }).bytes(), "EInvalidGraphic",
       "8-bit run-length data need bit count 8, not 24"},
      {"EmbeddedPng", with([](BmpBuilder& b) { b.compression = 5; }).bytes(), "EInvalidGraphic",
       "compression 5 holds a PNG image, which is not supported"},
      {"NegativeWidth", with([](BmpBuilder& b) { b.width = -2; }).bytes(), "EInvalidGraphic", "width -2 is negative"},
      {"WidthZero", with([](BmpBuilder& b) { b.width = 0; }).bytes(), "EInvalidGraphic", "width is 0 but height is 2"},
      {"HeightInt32Min", with([](BmpBuilder& b) { b.height = INT32_MIN; }).bytes(), "EInvalidGraphic",
       "height -2147483648 is out of range"},
      {"Rle8TopDown", with([&](BmpBuilder& b) {
                        rle8(b);
                        b.height = -2;
                      }).bytes(),
       "EInvalidGraphic", "run-length data need a positive height, not -2"},
      // Where the file ends: how long it is, the part it ends in, and how
      // long that part needs it to be.
      {"EndsInFileHeader", text("BM"), "EReadError",
       "the file ends after 2 bytes, inside the file header, which needs 14"},
      {"EndsInHeaderSize", cut(valid24().bytes(), 16), "EReadError",
       "the file ends after 16 bytes, inside the info header, which needs 18"},
      {"EndsInInfoHeader", cut(valid24().bytes(), 53), "EReadError",
       "the file ends after 53 bytes, inside the info header, which needs 54"},
      {"HeaderSizeBeyondFile",
       [] {
         Bytes b = valid24().bytes();
         b[14] = b[15] = b[16] = b[17] = 0xFF;
         return b;
       }(),
       "EReadError", "the file ends after 70 bytes, inside the info header, which needs 4294967309"},
      {"EndsInMasks",
       cut(with([](BmpBuilder& b) {
             b.bitCount = 16;
             b.compression = 3;
             b.masks = {{0xF800, 0x07E0, 0x001F}};
           }).bytes(),
           65),
       "EReadError", "the file ends after 65 bytes, inside the bit-field masks, which needs 66"},
      {"EndsInColorTable",
       cut(with([](BmpBuilder& b) {
             b.bitCount = 8;
             b.palette = grays(256);
           }).bytes(),
           1077),
       "EReadError", "the file ends after 1077 bytes, inside the colour table, which needs 1078"},
      // Several faults: the first part at fault decides.
      {"BadSignatureAndPlanes",
       [&] {
         Bytes b = with([](BmpBuilder& b) { b.planes = 2; }).bytes();
         b[0] = 'X';
         return b;
       }(),
       "EInvalidGraphic", "the file starts with bytes 58 4D, not \"BM\""},
      {"Planes2AndBitCount7", with([](BmpBuilder& b) {
                                b.planes = 2;
                                b.bitCount = 7;
                              }).bytes(),
       "EInvalidGraphic", "planes is 2, must be 1"},
      {"Planes2EndingInColorTable",
       cut(with([](BmpBuilder& b) {
             b.planes = 2;
             b.bitCount = 8;
             b.palette = grays(256);
           }).bytes(),
           100),
       "EInvalidGraphic", "planes is 2, must be 1"},
      {"ColorTableOf300AndBitCount7", with([](BmpBuilder& b) {
                                        b.bitCount = 7;
                                        b.clrUsed = 300;
                                      }).bytes(),
       "EInvalidGraphic", "colour table of 300 entries exceeds 256"},
      {"BitCount7AndNegativeWidth", with([](BmpBuilder& b) {
                                      b.bitCount = 7;
                                      b.width = -2;
                                    }).bytes(),
       "EInvalidGraphic", "bit count 7 is not 1, 4, 8, 16, 24 or 32"},
      {"Rle8TopDownAndNegativeWidth", with([&](BmpBuilder& b) {
                                        rle8(b);
                                        b.width = -2;
                                        b.height = -2;
                                      }).bytes(),
       "EInvalidGraphic", "width -2 is negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readBitmapMemory(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.kind(), c.kind);
      EXPECT_EQ(e.detail(), c.detail);
    }
  }
}

// A file of another picture or document format says which, by the first
// bytes its format puts there; a near miss is told by its bytes like any
// file that does not start with "BM".
TEST(ReadErrorDetails, NameTheFormatAFileIsIn) {
  const auto file = [](std::string_view start) {
    Bytes bytes(start.begin(), start.end());
    bytes.resize(64, 0x20);  // past the headers' 14 and 40 bytes
    return bytes;
  };
  using namespace std::string_view_literals;
  const struct {
    const char* name;
    Bytes bytes;
    std::string detail;
  } cases[] = {
      {"Jfif", file("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"sv), "this is a JPEG file, not a bitmap"},
      {"Exif", file("\xFF\xD8\xFF\xE1\x12\x34" "Exif\x00\x00"sv), "this is a JPEG file, not a bitmap"},
      {"Png", file("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv), "this is a PNG file, not a bitmap"},
      {"Gif87", file("GIF87a"sv), "this is a GIF file, not a bitmap"},
      {"Gif89", file("GIF89a"sv), "this is a GIF file, not a bitmap"},
      {"TiffLittleEndian", file("II*\0\x08\0\0\0"sv), "this is a TIFF file, not a bitmap"},
      {"TiffBigEndian", file("MM\0*\0\0\0\x08"sv), "this is a TIFF file, not a bitmap"},
      {"WebP", file("RIFF\x24\0\0\0WEBPVP8 "sv), "this is a WebP file, not a bitmap"},
      {"Pdf", file("%PDF-1.7\n"sv), "this is a PDF file, not a bitmap"},
      // Near misses: told by their first two bytes.
      {"JpegWithoutAMarker", file("\xFF\xD8\x00"sv), "the file starts with bytes FF D8, not \"BM\""},
      {"PngCut", file("\x89PNG\r\n\x1A"sv), "the file starts with bytes 89 50, not \"BM\""},
      {"Gif88", file("GIF88a"sv), "the file starts with bytes 47 49, not \"BM\""},
      {"TiffMixedOrder", file("II\0*"sv), "the file starts with bytes 49 49, not \"BM\""},
      {"RiffWave", file("RIFF\x24\0\0\0WAVEfmt "sv), "the file starts with bytes 52 49, not \"BM\""},
      {"PdfLowerCase", file("%pdf-1.7"sv), "the file starts with bytes 25 70, not \"BM\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readBitmapMemory(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.kind(), "EInvalidGraphic");
      EXPECT_EQ(e.detail(), c.detail);
    }
  }
}

// Headers of pictures far larger than their files (or than memory) are read
// like any other: the picture holds no pixels, so no size is too large to
// describe, and the missing rows all read as the one shared row of zeros.
// Reading some columns of their rows takes a span's memory, not a row's (up
// to 8 GiB here): all of them within 4 MiB.
TEST(ReadHugeHeaders, TinyFilesOfHugePicturesAreRead) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::uint16_t bitCount;
    std::uint32_t compression;
  };
  std::vector<Picture> pictures;
  const auto columnsOf = [](const Picture& p) { return std::vector<std::int32_t>{0, p.width() / 3, p.width() - 1}; };
  const auto someRows = [](const Picture& p) { return std::vector<std::int32_t>{0, p.height() / 2, p.height() - 1}; };
  for (const Case& c :
       {Case{"60000 by 60000, 32-bit", 60000, 60000, 32, 0}, Case{"largest, 32-bit", 0x7FFFFFFF, 0x7FFFFFFF, 32, 0},
        Case{"largest, top row first", 0x7FFFFFFF, -0x7FFFFFFF, 24, 0},
        Case{"largest, 4-bit run-length", 0x7FFFFFFF, 0x7FFFFFFF, 4, 2}}) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = with([&](BmpBuilder& b) {
                          b.width = c.width;
                          b.height = c.height;
                          b.bitCount = c.bitCount;
                          b.compression = c.compression;
                          if (c.bitCount <= 8) b.palette = grays(1 << c.bitCount);
                          // Run-length data ending the picture at once; no rows.
                          b.pixels = c.compression != 0 ? Bytes{0, 1} : Bytes{};
                        }).bytes();
    const std::string path = tempPath();
    writeBytes(path, bytes);
    const Picture p = readBitmapFile(path);
    expectSameLayout(p, readBitmapMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(c.width, p.width());
    EXPECT_EQ(c.height < 0 ? -c.height : c.height, p.height());
    // Columns far apart in the first, a middle and the last row: black.
    const auto rows = p.fileRows();
    for (const std::int32_t y : someRows(p)) {
      std::vector<std::uint8_t> out(12, 0xEE);
      rows->readColumns(y, columnsOf(p), out.data());
      const auto bytes = static_cast<std::size_t>(rowBytes(3, traitsOf(p.format().pixels).bitsPerPixel));
      EXPECT_EQ(std::vector<std::uint8_t>(bytes, 0), std::vector<std::uint8_t>(out.begin(), out.begin() + bytes));
    }
    pictures.push_back(p);
  }
  expectInLimitedMemory(std::size_t{4} << 20, [&] {
    for (const Picture& p : pictures) {
      const auto rows = p.fileRows();
      std::vector<std::uint8_t> out(12);
      for (const std::int32_t y : someRows(p)) rows->readColumns(y, columnsOf(p), out.data());
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// Opening the file.

// |path| cannot be opened, for the system's reason |systemError| (0: none,
// then the error says why in a detail).
void expectOpenError(const std::string& path, int systemError) {
  try {
    readBitmapFile(path);
    ADD_FAILURE() << "no error for " << path;
  } catch (const Error& e) {
    EXPECT_STREQ("EFOpenError", e.kind());
    EXPECT_EQ(path, e.path()) << "the path as passed";
    EXPECT_EQ(e.systemError(), systemError) << e.what();
    if (systemError == 0) {
      EXPECT_NE(e.detail(), "") << "without the system's reason, its own";
    }
  }
}

TEST(OpenErrors, MissingFile) { expectOpenError(tempPath("-missing.bmp"), ENOENT); }

TEST(OpenErrors, MissingFileWithJapaneseNameKeepsThePathAsPassed) {
  expectOpenError(std::string(KASTELMO_TEST_TMP) + "/./存在しない画像.bmp", ENOENT);
}

TEST(OpenErrors, Folder) {
  const std::string dir = tempPath(".d");
  ::mkdir(dir.c_str(), 0755);
  expectOpenError(dir, EISDIR);
}

TEST(OpenErrors, PathThroughAFile) {
  const std::string file = tempPath();
  valid24().writeTo(file);
  expectOpenError(file + "/inside.bmp", ENOTDIR);
}

// Opening a named pipe must neither wait for a writer nor read from it.
TEST(OpenErrors, NamedPipe) {
  const std::string fifo = tempPath(".fifo");
  ::unlink(fifo.c_str());
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  expectOpenError(fifo, 0);
  ::unlink(fifo.c_str());
}

TEST(OpenErrors, NoReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string file = tempPath();
  valid24().writeTo(file);
  ::chmod(file.c_str(), 0);
  expectOpenError(file, EACCES);
  ::chmod(file.c_str(), 0600);
}

// A file the system gives a size of 0 but which has content is read to its
// end: its text is no bitmap. A real empty file stays the empty picture.
TEST(UnsizedFiles, ContentBeyondAReportedSizeOfZeroIsRead) {
  const std::string status = "/proc/self/status";
  struct stat st {};
  if (::stat(status.c_str(), &st) != 0 || st.st_size != 0) GTEST_SKIP() << "no /proc of size 0 here";
  EXPECT_GT(openBitmapFile(status)->size(), 0u);
  try {
    readBitmapFile(status);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ("EInvalidGraphic", e.kind());
  }

  const std::string empty = tempPath();
  writeBytes(empty, {});
  EXPECT_EQ(0u, openBitmapFile(empty)->size());
  EXPECT_TRUE(readBitmapFile(empty).isEmpty());
}

// The byte at |i| of the content the pipe tests write.
std::uint8_t patternByte(std::uint64_t i) { return static_cast<std::uint8_t>(i * 131 + (i >> 13)); }

// Forks a process that writes |n| bytes of the pattern into a pipe and ends;
// gives the pipe's reading end.
int pipeOf(std::uint64_t n) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  if (::fork() == 0) {
    ::close(ends[0]);
    std::vector<std::uint8_t> block(1 << 16);
    for (std::uint64_t done = 0; done < n;) {
      const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), n - done));
      for (std::size_t k = 0; k < m; ++k) block[k] = patternByte(done + k);
      if (::write(ends[1], block.data(), m) != static_cast<ssize_t>(m)) _exit(1);
      done += m;
    }
    _exit(0);
  }
  ::close(ends[1]);
  return ends[0];
}

// Content with no size (a pipe here, as a file of size 0 still being written
// or generated) is read into memory once, in blocks: the bytes read back at
// any offset, across the blocks, are the ones written; up to 64 MiB fits in
// 64 MiB and a little more (the whole of it once, not a buffer and a copy),
// one byte more is refused as a file that cannot be opened, with why.
TEST(UnsizedFiles, ReadIntoMemoryOnceUpTo64MiB) {
  constexpr std::uint64_t kMost = std::uint64_t{64} << 20;
  for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{65536}, std::uint64_t{65537},
                                (std::uint64_t{3} << 20) + 5, kMost, kMost + 1}) {
    SCOPED_TRACE(n);
    expectInLimitedMemory(kMost + (std::size_t{3} << 20), [n] {
      const int fd = pipeOf(n);
      try {
        const auto bytes = readBitmapBytes(fd, "the pipe");
        if (n > kMost || bytes->size() != n) return false;
        // Read back in pieces of an odd length, so that pieces straddle blocks.
        std::vector<std::uint8_t> piece(100003);
        for (std::uint64_t at = 0; at < n; at += piece.size()) {
          const std::size_t got = bytes->readAt(at, piece.data(), piece.size());
          if (got != std::min<std::uint64_t>(piece.size(), n - at)) return false;
          for (std::size_t k = 0; k < got; ++k) {
            if (piece[k] != patternByte(at + k)) return false;
          }
        }
        return bytes->readAt(n, piece.data(), 1) == 0;
      } catch (const Error& e) {
        return n > kMost && e.errorKind() == ErrorKind::FOpen && e.path() == "the pipe" &&
               e.detail().find("67108864") != std::string::npos;
      }
    });
  }
}

// A /proc file of size 0 that goes on and on (the page map: 8 bytes for every
// page of the address space) is refused the same way, within 64 MiB.
TEST(UnsizedFiles, EndlessProcFileIsRefusedWithin64MiB) {
  const std::string pagemap = "/proc/self/pagemap";
  struct stat st {};
  if (::stat(pagemap.c_str(), &st) != 0 || st.st_size != 0 || ::access(pagemap.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no readable page map of size 0 here";
  }
  expectInLimitedMemory(std::size_t{66} << 20, [&] {
    try {
      openBitmapFile(pagemap);
      return false;
    } catch (const Error& e) {
      return e.errorKind() == ErrorKind::FOpen && e.path() == pagemap && !e.detail().empty();
    }
  });
}

int openDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

// The file is closed again whether reading succeeds or fails.
TEST(OpenErrors, FileIsClosedOnEveryPath) {
  const std::string path = tempPath();
  const int before = openDescriptors();
  for (const auto& c : errorCases()) {
    writeBytes(path, c.bytes);
    EXPECT_THROW(readBitmapFile(path), Error) << c.name;
  }
  valid24().writeTo(path);
  EXPECT_NO_THROW(readBitmapFile(path));
  writeBytes(path, {});
  EXPECT_NO_THROW(readBitmapFile(path));
  EXPECT_THROW(readBitmapFile("/proc/self/status"), Error);
  EXPECT_EQ(before, openDescriptors());
}

}  // namespace
}  // namespace kastelmo::test
