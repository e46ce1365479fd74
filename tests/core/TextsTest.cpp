/*
 * Pins the exact wording of the texts shown to the user: error messages, the error box's closing
 * full stop, the source line and the about box. The checks are mostly tables of input and expected
 * text; the functions are called directly, with no controller or files involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Texts.h"

namespace kastelmo {
namespace {

TEST(ErrorMessages, AreTheExactTextsOfEachKind) {
  struct Case {
    // Held as a plain Error, so a derived kind is cut down to its base part when stored. The
    // message therefore has to come from what the base carries.
    Error error;
    std::string message;
  };
  const Case cases[] = {
      {EFOpenError("/tmp/a b.bmp"), "ファイル /tmp/a b.bmp は開けません"},
      {EReadError(), "ストリームからの読み込みエラー"},
      {EInvalidGraphic(), "ビットマップイメージが不正です"},
      {EOutOfResources(), "システム リソースが足りません"},
      {EFCreateError("out/x.jpg.jpg"), "ファイル out/x.jpg.jpg を作成できません"},
      {EJPEG(42), "JPEG エラー #42"},
      {EWriteError(), "ストリームへの書き込みエラー"},
      {EUnexpectedError("vector::at"), "予期しないエラーが発生しました"},
      // A detail is for the command line: the message stays the same.
      {EInvalidGraphic("bit count 7 is not 1, 4, 8, 16, 24 or 32"), "ビットマップイメージが不正です"},
      {EReadError("the file of 30 bytes ends inside the info header"), "ストリームからの読み込みエラー"},
  };
  for (const auto& c : cases) EXPECT_EQ(texts::errorMessage(c.error), c.message) << c.error.kind();
}

struct FullStopCase {
  std::string message;
  std::string shown;
};

class ErrorBoxText : public ::testing::TestWithParam<FullStopCase> {};

// The last character is compared with '.', 0x2E: '/' is 0x2F and gets a full stop, '-' is 0x2D and
// gets none, and '.' itself is not doubled.
TEST_P(ErrorBoxText, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
  EXPECT_EQ(texts::errorBoxText(GetParam().message), GetParam().shown);
}

// The "é" case guards the comparison beyond ASCII: its last UTF-8 byte is 0xA9, which sorts after
// '.' only if it is not taken as a negative char.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxText,
    ::testing::Values(FullStopCase{"", ""},  // nothing to end
                      FullStopCase{"ビットマップイメージが不正です", "ビットマップイメージが不正です."},
                      FullStopCase{"JPEG エラー #42", "JPEG エラー #42."},  // a digit
                      FullStopCase{"abc", "abc."}, FullStopCase{"ends.", "ends."},
                      FullStopCase{"slash/", "slash/."},  // '/' is the first character after '.'
                      FullStopCase{"dash-", "dash-"},     // '-' sorts before '.'
                      FullStopCase{"space ", "space "}, FullStopCase{"bang!", "bang!"},
                      FullStopCase{"paren)", "paren)"}, FullStopCase{"line\n", "line\n"}, FullStopCase{"é", "é."}));

TEST(SourceInfoLine, NamesTheCategoryThenTheSizeInWholeKilobytes) {
  using C = DepthCategory;
  const std::string unknown = "?? Bit  のビットマップファイルです";
  // Custom and DeviceDependent share one text, so the line alone cannot tell them apart.
  const std::pair<C, std::string> categories[] = {
      {C::Bit1, "1 ビットのビットマップファイルです"},
      {C::Bit4, "4 ビットのビットマップファイルです"},
      {C::Bit8, "8 ビットのビットマップファイルです"},
      {C::Bit15, "15 ビットのビットマップファイルです"},
      {C::Bit16, "16 ビットのビットマップファイルです"},
      {C::Bit24, "24 ビットのビットマップファイルです"},
      {C::Bit32, "32 ビットのビットマップファイルです"},
      {C::Custom, unknown},
      {C::DeviceDependent, unknown},
  };
  for (const auto& [category, text] : categories) EXPECT_EQ(texts::depthCategoryText(category), text);

  // Pairs on both sides of a boundary show the rounding down: 2047 gives 1, 2048 gives 2. The last
  // size, 5 GiB, does not fit in 32 bits.
  const std::pair<std::int64_t, std::string> sizes[] = {
      {0, "(0KB)"},          {1, "(0KB)"},          {1023, "(0KB)"},
      {1024, "(1KB)"},       {2047, "(1KB)"},       {2048, "(2KB)"},
      {1048575, "(1023KB)"}, {1048576, "(1024KB)"}, {5368709120, "(5242880KB)"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(texts::sizeText(bytes), text) << bytes;
  EXPECT_EQ(texts::sourceInfoLine(C::Bit24, 5 * 1024 + 1), "24 ビットのビットマップファイルです(5KB)");
}

TEST(AboutTexts, NameTheProductAndVersionOfTheVersionRecord) {
  // Compared character by character, including the two spaces before the bracket in the product
  // line.
  EXPECT_EQ(texts::aboutBoxTitle(), "Kastelmo のバージョン情報");
  EXPECT_EQ(texts::aboutProductLine(), "Kastelmo  (version 1.03)");
  EXPECT_EQ(texts::aboutUrlLine(), "URL:https://kastelmo.example.org/");
}

}  // namespace
}  // namespace kastelmo
