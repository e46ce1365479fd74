#include <gtest/gtest.h>

#include <string>

#include "base/Errors.h"

namespace kastelmo {
namespace {

TEST(ErrorKinds, CarryTheirNamesAndWhatTheirMessagesNeed) {
  struct Case {
    Error error;
    ErrorKind kind;
    const char* name;
    std::string path;
    int code;
  };
  const Case cases[] = {
      {EFOpenError("/tmp/a b.bmp"), ErrorKind::FOpen, "EFOpenError", "/tmp/a b.bmp", 0},
      {EReadError(), ErrorKind::Read, "EReadError", "", 0},
      {EInvalidGraphic(), ErrorKind::InvalidGraphic, "EInvalidGraphic", "", 0},
      {EOutOfResources(), ErrorKind::OutOfResources, "EOutOfResources", "", 0},
      {EFCreateError("out/x.jpg.jpg"), ErrorKind::FCreate, "EFCreateError", "out/x.jpg.jpg", 0},
      {EJPEG(42), ErrorKind::Jpeg, "EJPEG", "", 42},
      {EWriteError(), ErrorKind::Write, "EWriteError", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.errorKind(), c.kind);
    EXPECT_STREQ(c.error.kind(), c.name);
    EXPECT_EQ(c.error.path(), c.path);
    EXPECT_EQ(c.error.code(), c.code);
  }
  EXPECT_STREQ(EFOpenError("/x").what(), "EFOpenError: /x") << "what() names the kind and the file";
  EXPECT_STREQ(EJPEG(42).what(), "EJPEG #42");
}

}  // namespace
}  // namespace kastelmo
