#include "base/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace kastelmo {
namespace {

struct FullStopCase {
  std::string message;
  std::string shown;
};

class ErrorBoxText : public ::testing::TestWithParam<FullStopCase> {};

TEST_P(ErrorBoxText, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
  EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxText,
    ::testing::Values(FullStopCase{"", ""},  // nothing to end
                      FullStopCase{"ビットマップイメージが不正です", "ビットマップイメージが不正です."},
                      FullStopCase{"JPEG エラー #42", "JPEG エラー #42."},  // a digit
                      FullStopCase{"abc", "abc."}, FullStopCase{"ends.", "ends."},
                      FullStopCase{"slash/", "slash/."},  // '/' is the first character after '.'
                      FullStopCase{"dash-", "dash-"},     // '-' sorts before '.'
                      FullStopCase{"space ", "space "}, FullStopCase{"bang!", "bang!"},
                      FullStopCase{"paren)", "paren)"}, FullStopCase{"line\n", "line\n"},
                      FullStopCase{"é", "é."}));

TEST(ErrorKinds, CarryTheirNamesAndExactMessages) {
  struct Case {
    Error error;
    const char* kind;
    std::string message;
  };
  const Case cases[] = {
      {EFOpenError("/tmp/a b.bmp"), "EFOpenError", "ファイル /tmp/a b.bmp は開けません"},
      {EReadError(), "EReadError", "ストリームからの読み込みエラー"},
      {EInvalidGraphic(), "EInvalidGraphic", "ビットマップイメージが不正です"},
      {EWin32Error(8, "Not enough memory. . "), "EWin32Error", "Win32 エラー。コード : 8.\nNot enough memory"},
      {EOutOfResources(), "EOutOfResources", "システム リソースが足りません"},
      {EOutOfResources(""), "EOutOfResources", "システム リソースが足りません"},
      {EOutOfResources("Cannot allocate memory"), "EOutOfResources", "Cannot allocate memory"},
      {EFCreateError("out/x.jpg.jpg"), "EFCreateError", "ファイル out/x.jpg.jpg を作成できません"},
      {EJPEG(42), "EJPEG", "JPEG エラー #42"},
      {EStreamError(), "EStreamError", "メモリストリームの拡大中にメモリが足りなくなりました"},
      {EWriteError(), "EWriteError", "ストリームへの書き込みエラー"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.what(), c.message) << c.kind;
  }
}

}  // namespace
}  // namespace kastelmo
