/*
 * Checks integer-to-text conversion for every integer width, signed and unsigned, in radixes 2 to
 * 36. Fixed examples come first, then a sweep that takes std::to_chars as the reference around
 * each change in digit count. The conversion has two forms, one returning a new string and one
 * writing into the caller's string; the second is compared with the first and also checked for
 * buffer reuse. Bad radixes must throw from a known place in both forms and leave the caller's
 * string as it was.
 */
#include "vq/zel/IntegerToString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace ex = vq::zel::exception;
using vq::zel::IntegerToString;

namespace {

// Bad radixes and the recorded line each throws from.
const struct {
  // Radix 0 is expected to throw from a different line than 1, 37 and the largest value, so each
  // radix carries its own line.
  uint32_t radix;
  int line;
} kBadRadixes[] = {{0, 53}, {1, 33}, {37, 33}, {0xFFFFFFFFu, 33}};

// Checks the terminator on every conversion and narrows the result; that loses nothing, because
// the text holds only ASCII digits, letters and a minus sign.
template <class T>
std::string Text(T value, uint32_t radix) {
  const vq::zel::WideString w = IntegerToString(value, radix);
  EXPECT_EQ(L'\0', w.Data()[w.Length()]);
  return std::string(w.Data(), w.Data() + w.Length());
}

}  // namespace

TEST(IntegerToString, DigitsOfEveryWidth) {
  // Zero must give one digit, not an empty text.
  EXPECT_EQ("0", Text(uint32_t{0}, 2));
  EXPECT_EQ("0", Text(int64_t{0}, 36));
  EXPECT_EQ("FF", Text(uint8_t{255}, 16));
  EXPECT_EQ("11111111", Text(uint8_t{255}, 2));
  EXPECT_EQ("1Z141Z3", Text(uint32_t{4294967295u}, 36));
  EXPECT_EQ("4294967295", Text(uint32_t{4294967295u}, 10));
  EXPECT_EQ("18446744073709551615", Text(std::numeric_limits<uint64_t>::max(), 10));
  // The longest result there is: 64 binary digits.
  EXPECT_EQ(std::string(64, '1'), Text(std::numeric_limits<uint64_t>::max(), 2));
  EXPECT_EQ("3W5E11264SGSF", Text(std::numeric_limits<uint64_t>::max(), 36));
  // 64 bits are 21 groups of three and one bit left over, hence a leading 1 and 21 sevens.
  EXPECT_EQ("1777777777777777777777", Text(std::numeric_limits<uint64_t>::max(), 8));
  // The low 32 bits are all zero here, yet their eight zeros must still be written.
  EXPECT_EQ("100000000", Text(uint64_t{1} << 32, 16));
  EXPECT_EQ("12345", Text(uint16_t{12345}, 10));
  EXPECT_EQ("9", Text(uint16_t{9}, 10));
  EXPECT_EQ("10", Text(uint16_t{10}, 10));
  EXPECT_EQ("100", Text(uint16_t{100}, 10));
  // 7 is 2 x 3 + 1.
  EXPECT_EQ("21", Text(uint16_t{7}, 3));
}

namespace {

// The text std::to_chars gives, upper-cased; signed values outside radix 10 as the unsigned value
// of their width.
template <class T>
std::string Expected(T value, uint32_t radix) {
  // Large enough for 64 binary digits or a signed decimal number.
  char buffer[72];
  std::to_chars_result r;
  // std::to_chars would write a minus sign in every radix. Casting to the unsigned type of the
  // same width gives the expected form: int8_t -1 in radix 16 becomes 255 and so "FF", while radix
  // 10 keeps "-1".
  if (std::is_signed<T>::value && radix != 10) {
    r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::make_unsigned_t<T>>(value),
                      static_cast<int>(radix));
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, value, static_cast<int>(radix));
  }
  std::string text(buffer, r.ptr);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every radix, the values around each of its powers (where the digit count changes) and the ends
// of the range.
template <class T>
void ExpectEveryDigitCount() {
  for (uint32_t radix = 2; radix <= 36; ++radix) {
    std::vector<T> values = {0, 1, std::numeric_limits<T>::max(), std::numeric_limits<T>::min()};
    using U = std::make_unsigned_t<T>;
    // Adds each power and its predecessor, the first number of a new length and the last of the
    // old one. For uint8_t in radix 10 these are 9, 10, 99 and 100.
    for (U power = radix;; power = static_cast<U>(power * radix)) {
      values.push_back(static_cast<T>(power - 1));
      values.push_back(static_cast<T>(power));
      // Stops before the next product would exceed the type: 100 is more than 255 / 10, so 1000 is
      // not tried. Without this the power would wrap and the loop might not end.
      if (power > std::numeric_limits<U>::max() / radix) break;
    }
    // Taken before the loop, which appends to the same vector and would otherwise chase its own
    // end.
    const size_t count = values.size();
    for (size_t i = 0; std::is_signed<T>::value && i < count; ++i) {
      // Negates in unsigned arithmetic, where the minimum maps to itself; negating it as a signed
      // value could overflow.
      values.push_back(static_cast<T>(U(0) - static_cast<U>(values[i])));  // and their negatives
    }
    for (T value : values) {
      // The unary plus promotes 8-bit values to int, so a failure prints a number and not a
      // character.
      EXPECT_EQ(Expected(value, radix), Text(value, radix)) << +value << " radix " << radix;
    }
  }
}

}  // namespace

TEST(IntegerToString, SameDigitsAsToCharsAtEveryDigitCount) {
  ExpectEveryDigitCount<uint8_t>();
  ExpectEveryDigitCount<int8_t>();
  ExpectEveryDigitCount<uint16_t>();
  ExpectEveryDigitCount<int16_t>();
  ExpectEveryDigitCount<uint32_t>();
  ExpectEveryDigitCount<int32_t>();
  ExpectEveryDigitCount<uint64_t>();
  ExpectEveryDigitCount<int64_t>();
}

TEST(IntegerToString, SignedValuesHaveASignOnlyInRadixTen) {
  // The magnitude 128 does not fit in int8_t, so the minimum is the case where a plain negation
  // would go wrong.
  EXPECT_EQ("-128", Text(int8_t{-128}, 10));
  EXPECT_EQ("127", Text(int8_t{127}, 10));
  EXPECT_EQ("-1", Text(int16_t{-1}, 10));
  // The width of the argument counts: 16 bits give four digits, not the eight of a value widened
  // to 32.
  EXPECT_EQ("FFFF", Text(int16_t{-1}, 16));
  EXPECT_EQ("-2147483648", Text(std::numeric_limits<int32_t>::min(), 10));
  EXPECT_EQ("80000000", Text(std::numeric_limits<int32_t>::min(), 16));
  EXPECT_EQ("-9223372036854775808", Text(std::numeric_limits<int64_t>::min(), 10));
  EXPECT_EQ("8000000000000000", Text(std::numeric_limits<int64_t>::min(), 16));
  EXPECT_EQ("11111111", Text(int8_t{-1}, 2));
  // long is as wide as the host makes it.
  EXPECT_EQ(sizeof(long) == 8 ? "FFFFFFFFFFFFFFFF" : "FFFFFFFF", Text(-1L, 16));
  EXPECT_EQ("-42", Text(-42L, 10));
  EXPECT_EQ("4294967295", Text(4294967295ul, 10));
}

TEST(IntegerToString, RadixOutsideTwoToThirtySixThrows) {
  for (const auto& c : kBadRadixes) {
    // Zero, a negative and a positive value: the radix must be rejected whatever the value is,
    // even where a single digit would do.
    for (int64_t value : {int64_t{0}, int64_t{-5}, int64_t{77}}) {
      try {
        IntegerToString(value, c.radix);
        ADD_FAILURE() << "radix " << c.radix << ": no exception";
      } catch (const ex::UnableToConvert& e) {
        EXPECT_EQ(c.line, e.GetLine()) << "radix " << c.radix;
        EXPECT_STREQ("vq/zel/osdep/IntegerToString", e.GetFile());
        EXPECT_STREQ("Unable to convert.", e.what());
      }
    }
  }
}

namespace {

// Converts every value in every radix into one reused string, starting from unrelated text, and
// compares each result with the returning form's.
template <class T>
void ExpectSameAsReturningForm(std::initializer_list<T> values) {
  // Begins with a longer text, so leftovers of it would show if the length or the terminator were
  // not set again.
  vq::zel::WideString reused(L"unrelated text that was here before");
  for (uint32_t radix = 2; radix <= 36; ++radix) {
    for (T value : values) {
      const vq::zel::WideString expected = IntegerToString(value, radix);
      vq::zel::WideString& result = IntegerToString(value, radix, reused);
      // The second form returns the caller's own string, not a copy.
      EXPECT_EQ(&reused, &result);
      // Stops at the first wrong length, since comparing the characters would add nothing.
      ASSERT_EQ(expected.Length(), reused.Length()) << +value << " radix " << radix;
      EXPECT_EQ(std::wstring(expected.Data(), expected.Length()),
                std::wstring(reused.Data(), reused.Length()));
      EXPECT_EQ(L'\0', reused.Data()[reused.Length()]);
    }
  }
}

}  // namespace

TEST(IntegerToString, IntoCallersStringGivesTheSameText) {
  ExpectSameAsReturningForm<uint8_t>({0, 1, 9, 10, 35, 36, 99, 100, 127, 128, 255});
  ExpectSameAsReturningForm<int8_t>({0, 1, -1, 127, -128, 10, -10});
  ExpectSameAsReturningForm<uint16_t>({0, 9, 10, 65535, 1000, 4096});
  ExpectSameAsReturningForm<int16_t>({0, -1, 32767, -32768, -999});
  ExpectSameAsReturningForm<uint32_t>({0, 7, 99999, 100000, 4294967295u, 0x80000000u});
  ExpectSameAsReturningForm<int32_t>(
      {0, -1, 2147483647, std::numeric_limits<int32_t>::min(), -100});
  ExpectSameAsReturningForm<uint64_t>({0, 1, 4294967295u, 4294967296u, 10000000000000000000u,
                                       std::numeric_limits<uint64_t>::max()});
  ExpectSameAsReturningForm<int64_t>({0, -1, -4294967296, std::numeric_limits<int64_t>::max(),
                                      std::numeric_limits<int64_t>::min()});
  ExpectSameAsReturningForm<long>({0, -1, -42, 4294967295l});
}

TEST(IntegerToString, IntoCallersStringKeepsABufferThatHoldsTheDigits) {
  vq::zel::WideString text;
  // Makes a buffer for 64 characters; the shorter results that follow must reuse it at the same
  // address and not shrink it.
  IntegerToString(std::numeric_limits<uint64_t>::max(), 2, text);
  const wchar_t* const buffer = text.Data();
  const uint32_t capacity = text.Capacity();
  EXPECT_EQ(64u, text.Length());
  for (uint64_t value : {uint64_t{0}, uint64_t{5}, uint64_t{123456789}}) {
    IntegerToString(value, 10, text);
    EXPECT_EQ(buffer, text.Data()) << value;
    EXPECT_EQ(capacity, text.Capacity()) << value;
  }
  EXPECT_EQ(L"123456789", std::wstring(text.Data(), text.Length()));
  // A longer text than the buffer holds grows it to exactly that length.
  vq::zel::WideString small(L"x");
  IntegerToString(-1234567, 10, small);
  EXPECT_EQ(L"-1234567", std::wstring(small.Data(), small.Length()));
  // The sign counts as well: seven digits and a minus need eight characters, and no spare room is
  // added.
  EXPECT_EQ(8u, small.Capacity());
}

TEST(IntegerToString, IntoCallersStringThrowsAsTheReturningFormAndLeavesItUnchanged) {
  for (const auto& c : kBadRadixes) {
    vq::zel::WideString text(L"kept");
    const wchar_t* const buffer = text.Data();
    try {
      // The value is negative, so the bad radix must be noticed before even a sign is written.
      IntegerToString(int64_t{-77}, c.radix, text);
      ADD_FAILURE() << "radix " << c.radix << ": no exception";
    } catch (const ex::UnableToConvert& e) {
      EXPECT_EQ(c.line, e.GetLine()) << "radix " << c.radix;
      EXPECT_STREQ("vq/zel/osdep/IntegerToString", e.GetFile());
    }
    EXPECT_EQ(L"kept", std::wstring(text.Data(), text.Length()));
    // The address and capacity show that the buffer was not replaced either.
    EXPECT_EQ(buffer, text.Data());
    EXPECT_EQ(4u, text.Capacity());
  }
}
