#pragma once

// Helpers of the batch tests: a clean folder per test, small bitmaps, file
// contents, times and names, and decoding a JPEG to show it is complete.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "support/BmpBuilder.h"
#include "support/ScratchFolder.h"

namespace kastelmo::test {

using Bytes = std::vector<std::uint8_t>;

// An empty folder of its own for the running test.
inline std::filesystem::path batchFolder() { return scratchFolder("core-"); }

// A 24-bit bitmap of |width| × |height| whose colours depend on |seed|, so
// that different files give different JPEGs.
inline void writeBitmap(const std::filesystem::path& path, int width = 16, int height = 12, int seed = 0) {
  bmp24(width, height, [seed](std::int32_t x, std::int32_t y) {
    return Rgb{static_cast<std::uint8_t>(x * 9 + seed * 31), static_cast<std::uint8_t>(y * 13 + seed * 7),
               static_cast<std::uint8_t>((x * y + seed) ^ 0x3C)};
  }).writeTo(path.string());
}

inline Bytes readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The names in |dir|, sorted: shows that no temporary file was left behind.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline void setTimes(const std::filesystem::path& path, timespec atime, timespec mtime) {
  const timespec times[2] = {atime, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline timespec mtimeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

inline timespec atimeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_atim;
}

inline bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The size of the JPEG in |path| when libjpeg decodes all of it without an
// error or a warning (a cut-off file gives a warning); none otherwise.
inline std::optional<std::pair<int, int>> decodedSize(const std::filesystem::path& path) {
  const Bytes bytes = readAll(path);
  if (bytes.empty()) return std::nullopt;
  struct Errors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int warnings = 0;
  } errors{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); };
  errors.mgr.emit_message = [](j_common_ptr c, int level) {
    if (level < 0) ++reinterpret_cast<Errors*>(c->err)->warnings;
  };
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(info.output_width) * info.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
  jpeg_finish_decompress(&info);
  const std::pair<int, int> size{static_cast<int>(info.output_width), static_cast<int>(info.output_height)};
  jpeg_destroy_decompress(&info);
  if (errors.warnings != 0) return std::nullopt;
  return size;
}

}  // namespace kastelmo::test
