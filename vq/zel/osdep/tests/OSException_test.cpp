/*
 * Checks exceptions built from operating-system error numbers and the fixed-text file exceptions,
 * comparing the text, the code and the stored error number. Most tests build an object directly
 * and query it; one sends it through Throw to check the location and the base classes it carries.
 * Expected texts for error numbers come from strerror at run time, so they follow the C library
 * instead of a literal. errno is an input shared by the tests: those that use the PosixError
 * constructor without arguments set it just before.
 */
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/FileExceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>


namespace ex = vq::zel::exception;
using vq::zel::osdep::NotResolvedException;
using vq::zel::osdep::OSException;
using vq::zel::osdep::PosixError;

TEST(OSException, CodesAndTextsFromErrorNumbers) {
  struct Row {
    int error;
    int32_t code;
  };
  // ENOENT has a code of its own, 7, while the other three share 42, so the code alone cannot tell
  // EACCES from ENOSPC; GetOSError can.
  const Row rows[] = {{ENOENT, 7}, {EACCES, 42}, {EINTR, 42}, {ENOSPC, 42}};
  for (const Row& row : rows) {
    PosixError e(row.error);
    EXPECT_EQ(e.GetCode(), row.code) << row.error;
    EXPECT_EQ(e.GetOSError(), row.error);
    EXPECT_STREQ(e.what(), strerror(row.error));
  }
}

TEST(OSException, DefaultOSException) {
  OSException e;
  EXPECT_STREQ(e.what(), "Unknown error");
  EXPECT_EQ(e.GetCode(), 42);
  EXPECT_EQ(e.GetOSError(), 0);
}

TEST(OSException, ErrorNumberZeroNeverReportsSuccess) {
  PosixError fromNumber(0);
  EXPECT_NE(fromNumber.GetCode(), 0);
  EXPECT_EQ(fromNumber.GetOSError(), 0);
  EXPECT_STRNE(fromNumber.what(), strerror(0));  // not "Success"
  // Clearing errno first takes the constructor without arguments into the same zero case as
  // PosixError(0).
  errno = 0;
  PosixError fromErrno;
  EXPECT_NE(fromErrno.GetCode(), 0);
  // The loader's text with no error number.
  PosixError loader("libfoo.so: cannot open shared object file", 0);
  EXPECT_STREQ(loader.what(), "libfoo.so: cannot open shared object file");
  EXPECT_NE(loader.GetCode(), 0);
}

TEST(OSException, DefaultConstructorReadsCallingThreadsErrno) {
  errno = EACCES;
  PosixError e;
  EXPECT_EQ(e.GetOSError(), EACCES);
  EXPECT_STREQ(e.what(), strerror(EACCES));
}

TEST(OSException, MessageIsACopyThatOutlivesErrnoAndLocaleChanges) {
  PosixError e(ENOENT);
  std::string before = e.what();
  errno = EPERM;
  setlocale(LC_MESSAGES, "C");
  // The copy is made after errno became EPERM, so a text looked up again from errno while copying
  // would differ from the saved one.
  PosixError copy = e;
  EXPECT_EQ(before, copy.what());
  EXPECT_EQ(copy.GetOSError(), ENOENT);
}

TEST(OSException, ThrownThroughThrowCarriesLocationAndIsCaughtAsEveryBase) {
  constexpr ex::ThrowSite site{120, "vq/zel/osdep/TextFile"};
  const char* expected = strerror(ENOENT);
  try {
    ex::Throw<PosixError>(site, ENOENT);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), expected);
    const auto* base = dynamic_cast<const ex::Exception*>(&e);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetCode(), 7);
    EXPECT_EQ(base->GetLine(), 120);
    EXPECT_STREQ(base->GetFile(), "vq/zel/osdep/TextFile");
    const auto* os = dynamic_cast<const OSException*>(&e);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->GetOSError(), ENOENT);
  }
}

TEST(OSException, NotResolvedException) {
  NotResolvedException e;
  EXPECT_STREQ(e.what(), "Not able to resolve the network name or address");
  EXPECT_EQ(e.GetCode(), -1);
  // Reading the text through the base reference checks that a handler for std::exception sees the
  // same message.
  const std::exception& s = e;
  EXPECT_STREQ(s.what(), e.what());
}

TEST(FileExceptions, TextsAndCodes) {
  struct Row {
    // A reference avoids slicing the exception to its base; the named objects above the table must
    // therefore outlive it.
    const ex::Exception& e;
    const char* what;
    uint32_t code;
  };
  ex::NonexistentException nonexistent;
  ex::ObjectAlreadyExists objectExists;
  ex::FileWriteFailed writeFailed;
  ex::FileReadFailed readFailed;
  ex::FileAlreadyExists fileExists;
  ex::AccessDenied denied(L"/data/x");
  const Row rows[] = {
      {nonexistent, "The object does not exist", 0x8ABC700Au},
      {objectExists, "Object already exists", 0x8ABC7009u},
      {writeFailed, "Write file operation failed", 0x8ABC7011u},
      {readFailed, "Read file operation failed", 0x8ABC7012u},
      {fileExists, "File already exists", 0x8ABC701Bu},
      {denied, "Access denied: /data/x", 0x8ABC7019u},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(row.e.what(), row.what);
    // These codes have the top bit set, so 0x8ABC700A is negative as a signed 32-bit value; the
    // cast compares the bits as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(row.e.GetCode()), row.code) << row.what;
    const std::exception& s = row.e;
    EXPECT_STREQ(s.what(), row.what);
  }
}

TEST(FileExceptions, AccessDeniedCopiesItsMessageAndConvertsThePath) {
  // The temporary wide string dies at the end of this statement and the original is deleted before
  // the check, so the copy must not depend on the storage of either.
  ex::AccessDenied* first = new ex::AccessDenied(vq::zel::WideString(L"/tmp/a b"));
  ex::AccessDenied copy = *first;
  delete first;
  EXPECT_STREQ(copy.what(), "Access denied: /tmp/a b");
  // In the "C" locale a character outside ASCII cannot be held and becomes '?'.
  ex::AccessDenied odd(L"/tmp/\u00e9");
  EXPECT_STREQ(odd.what(), "Access denied: /tmp/?");
}
