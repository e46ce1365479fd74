/*
 * These tests pin down what an error carries and how its message is worded. The first goes through
 * the error types in a table; the next two follow a detail and a system reason through what() and
 * withPath(). The last feeds thrown values of several types to errorOfException and checks which
 * kind each becomes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "base/Errors.h"

namespace kastelmo {
namespace {

TEST(ErrorKinds, CarryTheirNamesAndWhatTheirMessagesNeed) {
  // Each error is held here as a plain Error, so the checks cover what is left once its specific
  // type is gone.
  struct Case {
    Error error;
    ErrorKind kind;
    const char* name;
    std::string path;
    int code;
  };
  // Only the two errors built from a file name have a path, and only EJPEG has a code other than
  // 0. The text given to EUnexpectedError must not turn up as a path.
  const Case cases[] = {
      {EFOpenError("/tmp/a b.bmp"), ErrorKind::FOpen, "EFOpenError", "/tmp/a b.bmp", 0},
      {EReadError(), ErrorKind::Read, "EReadError", "", 0},
      {EInvalidGraphic(), ErrorKind::InvalidGraphic, "EInvalidGraphic", "", 0},
      {EOutOfResources(), ErrorKind::OutOfResources, "EOutOfResources", "", 0},
      {EFCreateError("out/x.jpg.jpg"), ErrorKind::FCreate, "EFCreateError", "out/x.jpg.jpg", 0},
      {EJPEG(42), ErrorKind::Jpeg, "EJPEG", "", 42},
      {EWriteError(), ErrorKind::Write, "EWriteError", "", 0},
      {EUnexpectedError("vector::at"), ErrorKind::Unexpected, "EUnexpectedError", "", 0},
  };
  for (const auto& c : cases) {
    // The expectations are shared by all rows, so the trace tells which one failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.errorKind(), c.kind);
    // Compares the characters; EXPECT_EQ would compare the two pointers.
    EXPECT_STREQ(c.error.kind(), c.name);
    EXPECT_EQ(c.error.path(), c.path);
    EXPECT_EQ(c.error.code(), c.code);
  }
  EXPECT_STREQ(EFOpenError("/x").what(), "EFOpenError: /x") << "what() names the kind and the file";
  EXPECT_STREQ(EJPEG(42).what(), "EJPEG #42");
}

// A detail says why, for the command line and for logs; it changes nothing
// else about the error, and survives naming the file anew.
TEST(ErrorDetail, IsKeptBesideTheKindAndPath) {
  const EInvalidGraphic refused("planes is 2, must be 1");
  EXPECT_EQ(refused.errorKind(), ErrorKind::InvalidGraphic);
  EXPECT_EQ(refused.detail(), "planes is 2, must be 1");
  EXPECT_EQ(refused.path(), "");
  EXPECT_STREQ(refused.what(), "EInvalidGraphic (planes is 2, must be 1)");
  EXPECT_EQ(EInvalidGraphic().detail(), "") << "none unless given";

  // The renamed error is a separate object, and the path goes between the kind and the bracketed
  // detail in its message.
  const Error named = refused.withPath("photo.bmp");
  EXPECT_EQ(named.errorKind(), ErrorKind::InvalidGraphic);
  EXPECT_EQ(named.path(), "photo.bmp");
  EXPECT_EQ(named.detail(), "planes is 2, must be 1");
  EXPECT_STREQ(named.what(), "EInvalidGraphic: photo.bmp (planes is 2, must be 1)");

  // The number has to survive renaming too, not just the texts.
  const Error renamed = EJPEG(42).withPath("-");
  EXPECT_EQ(renamed.code(), 42);
  EXPECT_EQ(renamed.path(), "-");
}

// The system's reason: kept beside the detail, named in words, and kept
// when the file is named anew.
TEST(ErrorSystemReason, IsKeptAndWorded) {
  // The reason takes the brackets a detail would have in the message, yet detail() itself stays
  // empty.
  const EFCreateError error("nodir/x.jpg", SystemError{ENOENT});
  EXPECT_EQ(error.systemError(), ENOENT);
  EXPECT_EQ(error.systemReason(), "No such file or directory");
  EXPECT_EQ(error.detail(), "");
  EXPECT_STREQ(error.what(), "EFCreateError: nodir/x.jpg (No such file or directory)");
  EXPECT_EQ(error.withPath("-").systemError(), ENOENT);
  EXPECT_EQ(EWriteError(SystemError{ENOSPC}).systemReason(), "No space left on device");
  // Without a system error the number is 0, and its wording must be empty rather than some text
  // for error 0.
  EXPECT_EQ(EFOpenError("a.bmp").systemError(), 0) << "none unless given";
  EXPECT_EQ(EFOpenError("a.bmp").systemReason(), "");
}

// Whatever was thrown becomes an error the user can be told of.
TEST(ErrorOfException, KeepsErrorsAndNamesEverythingElse) {
  // Taking the value by its own type keeps that type in the exception pointer, so each call stands
  // for a throw of exactly what it was given.
  const auto of = [](auto thrown) { return errorOfException(std::make_exception_ptr(thrown)); };
  EXPECT_EQ(of(EFOpenError("/a.bmp")).path(), "/a.bmp");
  EXPECT_EQ(of(EFOpenError("/a.bmp")).errorKind(), ErrorKind::FOpen);
  // bad_alloc is a std::exception as well, so it has to be told apart before the general case,
  // which gives Unexpected.
  EXPECT_EQ(of(std::bad_alloc()).errorKind(), ErrorKind::OutOfResources);
  EXPECT_EQ(of(std::logic_error("no such state")).errorKind(), ErrorKind::Unexpected);
  EXPECT_EQ(of(std::logic_error("no such state")).detail(), "no such state");
  // An int has no what() to take a detail from, so only the kind is known.
  EXPECT_EQ(of(42).errorKind(), ErrorKind::Unexpected);
  EXPECT_EQ(of(42).detail(), "");
}

}  // namespace
}  // namespace kastelmo
