// The UTF-8 codec: forms of every length, rejected forms with their recorded lines, buffer and
// array forms, and that no decoder reads past the end of its input.
#include "vq/zel/Utf8Codec.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "vq/zel/exception.h"

namespace ex = vq::zel::exception;
using namespace vq::zel;

namespace {

using Bytes = std::vector<Utf8Char>;

// The recorded line of the E that f throws; 0 (and a failure) when it throws nothing.
template <class E, class F>
int ThrownLine(F f, const char* file) {
  // An exception that is not an E passes through here and fails the calling test, so a wrong type
  // cannot be mistaken for a wrong line.
  try {
    f();
  } catch (const E& e) {
    EXPECT_STREQ(file, e.GetFile());
    return e.GetLine();
  }
  ADD_FAILURE() << "nothing thrown";
  return 0;
}
// Site names the decoders and encoders store in their exceptions. They are compared as text, so
// they must match exactly.
constexpr const char* kDecoder = "vq/zel/Utf8ToWide";
constexpr const char* kEncoder = "vq/zel/WideToUtf8";

// A code point with the one byte sequence that is valid for it.
struct Form {
  uint32_t codePoint;
  Bytes bytes;
};

// Most entries sit at the edge of a length: 0x7F is the last one-byte value, 0x7FF the last of two
// bytes, and so on up to 0x7FFFFFFF in six. Worked example: 0x20AC splits into the bits 0010,
// 000010 and 101100, which give E2, 82 and AC.
const Form kForms[] = {
    {0x24, {0x24}},
    {0x7F, {0x7F}},
    {0xA2, {0xC2, 0xA2}},
    {0x7FF, {0xDF, 0xBF}},
    {0x20AC, {0xE2, 0x82, 0xAC}},
    {0xFFFF, {0xEF, 0xBF, 0xBF}},
    {0xD800, {0xED, 0xA0, 0x80}},  // surrogates are not special
    {0x10348, {0xF0, 0x90, 0x8D, 0x88}},
    {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
    {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
    {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
    {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
    {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
};

TEST(Utf8Codec, EveryFormEncodesAndDecodesBack) {
  for (const Form& form : kForms) {
    Utf8Char out[8] = {};
    const int n = EncodeUtf8Char(out, out + sizeof out, form.codePoint);
    ASSERT_EQ(static_cast<int>(form.bytes.size()), n) << std::hex << form.codePoint;
    EXPECT_EQ(form.bytes, Bytes(out, out + n)) << std::hex << form.codePoint;
    // With the last argument true the encoder accepts a null buffer and returns the length alone.
    EXPECT_EQ(n, EncodeUtf8Char(nullptr, nullptr, form.codePoint, true));

    uint32_t cp = 0;
    const Utf8Char* first = form.bytes.data();
    const Utf8Char* last = first + form.bytes.size();
    EXPECT_EQ(n, DecodeUtf8Char(first, last, &cp));
    EXPECT_EQ(form.codePoint, cp);
    // Decoding returns a length while Utf8NextChar returns the position after the character, which
    // here is the end of the range.
    EXPECT_EQ(last, Utf8NextChar(first, last, &cp));
    EXPECT_EQ(1u, Utf8CharCount(first, last));
  }
}

TEST(Utf8Codec, ValuesThatCannotBeEncodedBecomeAQuestionMark) {
  Utf8Char out[8];
  // -1 means that the value needs more than 31 bits and has no form; -2 means that it has one but
  // the room is too small, as with 0x20AC, which takes three bytes and gets two.
  EXPECT_EQ(-1, EncodeUtf8Char(out, out + 8, 0x80000000u));
  EXPECT_EQ(-1, EncodeUtf8Char(out, out + 8, 0xFFFFFFFFu, true));
  EXPECT_EQ(-2, EncodeUtf8Char(out, out + 2, 0x20AC));

  // The cast keeps the value only where wchar_t has 32 bits. Counting and both conversions must
  // agree that the middle element becomes one '?' byte, otherwise a buffer sized by the count
  // would not fit.
  const wchar_t text[] = {L'a', static_cast<wchar_t>(0x80000000u), L'b'};
  EXPECT_EQ(3u, Utf8ByteCount(text, text + 3));
  EXPECT_EQ(3u, WideToUtf8Buffer(text, text + 3, out, out + 8));
  EXPECT_EQ(0, std::memcmp("a?b", out, 3));
  auto array = WideToUtf8(text, text + 3);
  EXPECT_STREQ("a?b", reinterpret_cast<const char*>(array.get()));
}

TEST(Utf8Codec, InvalidFormsThrowFromTheirLines) {
  struct Row {
    Bytes bytes;
    int line;
  };
  // The expected line tells which check rejected the bytes: 62 for two-byte forms and stray bytes,
  // 76 for three bytes, 95 for four, 137 for five and six, and 151 for leads that start no form.
  // Overlong means that a shorter form exists: E0 9F BF would carry 0x7FF, which fits in two
  // bytes. Moving a throw site changes nothing here as long as the recorded number stays.
  const Row rows[] = {
      {{0xC0, 0x80}, 62},              // overlong lead
      {{0xC1, 0xBF}, 62},              // overlong lead
      {{0x80}, 62},                    // stray continuation byte
      {{0xBF, 0x41}, 62},              // stray continuation byte
      {{0xC3, 0x41}, 62},              // second byte not a continuation
      {{0xE0, 0x80, 0x80}, 76},        // overlong 3-byte form
      {{0xE0, 0x9F, 0xBF}, 76},        // overlong 3-byte form
      {{0xE2, 0x00}, 76},              // the terminating NUL stops a short sequence
      {{0xE2, 0x82, 0x41}, 76},        // third byte
      {{0xF0, 0x80, 0x80, 0x80}, 95},  // overlong 4-byte form
      {{0xF0, 0x8F, 0xBF, 0xBF}, 95},  // overlong 4-byte form
      {{0xF4, 0x80, 0x80, 0x00}, 95},
      {{0xF8, 0x87, 0xBF, 0xBF, 0xBF}, 137},        // overlong 5-byte form
      {{0xF9, 0x80, 0x80, 0xC0, 0x80}, 137},
      {{0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}, 137},  // overlong 6-byte form
      {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0x7F}, 137},
      {{0xFE}, 151},
      {{0xFF, 0x80}, 151},
  };
  for (const Row& row : rows) {
    const Utf8Char* first = row.bytes.data();
    const Utf8Char* last = first + row.bytes.size();
    uint32_t cp;
    wchar_t out[8];
    // Each decoding entry point must report the same line for the same bytes, so callers see one
    // behaviour whichever they use; the text names the one that differed.
    auto expectLine = [&](auto f, const char* what) {
      EXPECT_EQ(row.line, ThrownLine<ex::InvalidSequence>(f, kDecoder)) << what;
    };
    expectLine([&] { DecodeUtf8Char(first, last, &cp); }, "DecodeUtf8Char");
    expectLine([&] { Utf8CharCount(first, last); }, "Utf8CharCount");
    expectLine([&] { Utf8ToWideBuffer(first, last, out, out + 8); }, "Utf8ToWideBuffer");
    expectLine([&] { Utf8ToWide(first, static_cast<uint32_t>(row.bytes.size())); }, "Utf8ToWide");
  }
}

TEST(Utf8Codec, TruncatedSequencesThrowInvalidSequence) {
  const Utf8Char bytes[] = {'a', 0xE2, 0x82};
  uint32_t cp;
  using ex::InvalidSequence;
  EXPECT_EQ(327, ThrownLine<InvalidSequence>([&] { DecodeUtf8Char(bytes + 1, bytes + 3, &cp); },
                                             kDecoder));
  EXPECT_EQ(327, ThrownLine<InvalidSequence>([&] { Utf8NextChar(bytes + 1, bytes + 3, &cp); },
                                             kDecoder));
  EXPECT_EQ(172, ThrownLine<InvalidSequence>([&] { Utf8CharCount(bytes, bytes + 3); }, kDecoder));
  // An empty range has no character to decode and counts as truncated here, unlike in
  // Utf8NextChar, which accepts it.
  EXPECT_EQ(327, ThrownLine<InvalidSequence>([&] { DecodeUtf8Char(bytes, bytes, &cp); }, kDecoder));
}

// A page whose successor is inaccessible: bytes placed at its very end fault when read past.
class GuardedBytes {
 public:
  GuardedBytes() {
    // Protection applies to whole pages, so the size has to come from the system.
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = static_cast<Utf8Char*>(
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // A failed mmap returns MAP_FAILED, which is not null.
    EXPECT_NE(MAP_FAILED, static_cast<void*>(base_));
    // From here on a read at base_ + page_ or later ends the process, which is how an overrun
    // shows.
    EXPECT_EQ(0, mprotect(base_ + page_, page_, PROT_NONE));
  }
  ~GuardedBytes() { munmap(base_, 2 * page_); }
  // Copies bytes to the end of the accessible page and returns where they start.
  const Utf8Char* Place(const Bytes& bytes) {
    // Right-aligned, so the last byte is the last accessible one. The bytes must fit in one page,
    // and each call overwrites what an earlier one placed.
    Utf8Char* first = base_ + page_ - bytes.size();
    std::memcpy(first, bytes.data(), bytes.size());
    return first;
  }
  // One past the last readable byte: fine as a range end, but not to be dereferenced.
  const Utf8Char* End() const { return base_ + page_; }

 private:
  size_t page_;
  Utf8Char* base_;
};

TEST(Utf8Codec, NoDecoderReadsPastTheEndOfItsInput) {
  GuardedBytes guard;
  // In the last entry seven complete characters come before the cut, so the functions that take
  // whole text reach it after successful work.
  const Bytes truncated[] = {{0xC3},
                             {0xE2},
                             {0xE2, 0x82},
                             {0xF0, 0x90, 0x8D},
                             {0xF8, 0x88, 0x80, 0x80},
                             {0xFC, 0x84, 0x80, 0x80, 0x80},
                             {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xE2, 0x82}};
  for (const Bytes& bytes : truncated) {
    const Utf8Char* first = guard.Place(bytes);
    const Utf8Char* last = guard.End();
    size_t lead = 0;  // start of the truncated sequence
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Continuation bytes lie in 0x80 to 0xBF and ASCII below them, so a byte from 0xC0 up is a
      // lead. For the last entry this finds index 7.
      if (bytes[i] >= 0xC0) lead = i;
    }
    const Utf8Char* lastChar = first + lead;
    uint32_t cp;
    wchar_t out[16];
    // The first two calls decode one character and must start at the cut sequence; from the start
    // of the last entry they would just return 'a'. The other three walk the whole text.
    EXPECT_THROW(DecodeUtf8Char(lastChar, last, &cp), ex::InvalidSequence);
    EXPECT_THROW(Utf8NextChar(lastChar, last, &cp), ex::InvalidSequence);
    EXPECT_THROW(Utf8CharCount(first, last), ex::InvalidSequence);
    EXPECT_THROW(Utf8ToWideBuffer(first, last, out, out + 16), ex::InvalidSequence);
    EXPECT_THROW(Utf8ToWide(first, static_cast<uint32_t>(bytes.size())), ex::InvalidSequence);
  }
  // Complete text that ends at the page end decodes without touching the guard page.
  const Utf8Char* first = guard.Place({'x', 0xE2, 0x82, 0xAC});
  auto wide = Utf8ToWide(first, 4);
  EXPECT_STREQ(L"x\x20AC", wide.get());
}

TEST(Utf8Codec, ArrayForms) {
  // A null source counts as empty whatever length comes with it, and the result is still an array
  // holding a terminator.
  auto empty = Utf8ToWide(nullptr, 5);
  EXPECT_EQ(L'\0', empty[0]);
  auto emptyBytes = WideToUtf8(nullptr);
  EXPECT_EQ(0, emptyBytes[0]);

  // The length is explicit, so the NUL in the middle is an ordinary character: 1 + 2 + 1 + 1 + 4 =
  // 9 bytes for five characters.
  const Utf8Char text[] = {'a', 0xC2, 0xA2, 0, 'b', 0xF0, 0x90, 0x8D, 0x88};
  auto wide = Utf8ToWide(text, sizeof text);
  // The sixth element is the terminator that the array form appends, and it is compared too.
  const wchar_t expected[] = {L'a', 0xA2, 0, L'b', 0x10348, 0};
  EXPECT_EQ(0, std::memcmp(expected, wide.get(), sizeof expected));
  EXPECT_EQ(5u, Utf8CharCount(text, text + sizeof text));

  // The range stops before the terminator; the encoder then adds its own, at index 9.
  auto back = WideToUtf8(expected, expected + 5);
  EXPECT_EQ(0, std::memcmp(text, back.get(), sizeof text));
  EXPECT_EQ(0, back[sizeof text]);
  EXPECT_EQ(9u, Utf8ByteCount(expected, expected + 5));
  EXPECT_EQ(3u, Utf8ByteCount(L"a\xA2"));
  EXPECT_EQ(0u, Utf8ByteCount(static_cast<const wchar_t*>(nullptr)));
}

TEST(Utf8Codec, ByteCountStopsAtTheLimit) {
  // The byte lengths are 1, 3 and 1. With a limit of 3 the second character would bring the total
  // to 4, so counting stops at 1: a character is counted whole or not at all.
  const wchar_t text[] = {L'a', 0x20AC, L'b'};
  EXPECT_EQ(1u, Utf8ByteCount(text, text + 3, 3));
  EXPECT_EQ(4u, Utf8ByteCount(text, text + 3, 4));
  EXPECT_EQ(5u, Utf8ByteCount(text, text + 3, 5));
  EXPECT_EQ(0u, Utf8ByteCount(text, text + 3, 0));
}

TEST(Utf8Codec, BufferFormsCheckTheirOutput) {
  const Utf8Char utf8[] = {'a', 'b', 0xE2, 0x82, 0xAC};
  wchar_t wide[4];
  // Three slots are enough for three characters, so the buffer form adds no terminator.
  EXPECT_EQ(3u, Utf8ToWideBuffer(utf8, utf8 + 5, wide, wide + 3));
  EXPECT_EQ(303, ThrownLine<ex::BufferOverflow>(
                     [&] { Utf8ToWideBuffer(utf8, utf8 + 5, wide, wide + 2); }, kDecoder));
  // A null output and a reversed output range fail the same argument check, before any conversion.
  EXPECT_EQ(277, ThrownLine<ex::InvalidArgument>(
                     [&] { Utf8ToWideBuffer(utf8, utf8 + 5, nullptr, nullptr); }, kDecoder));
  EXPECT_EQ(277, ThrownLine<ex::InvalidArgument>(
                     [&] { Utf8ToWideBuffer(utf8, utf8 + 5, wide + 2, wide); }, kDecoder));
  // Empty input needs no room, so an empty output range is accepted and the count is 0.
  EXPECT_EQ(0u, Utf8ToWideBuffer(nullptr, nullptr, wide, wide));
  // Invalid text that does not fit is reported as invalid, not as a short buffer.
  const Utf8Char bad[] = {'a', 'b', 0xC0, 0x80};
  // The single slot is used up by 'a', so room already runs out at 'b', before the bad bytes are
  // reached.
  EXPECT_EQ(62, ThrownLine<ex::InvalidSequence>(
                    [&] { Utf8ToWideBuffer(bad, bad + 4, wide, wide + 1); }, kDecoder));

  const wchar_t text[] = {L'a', 0x20AC};
  Utf8Char out[4];
  // The text takes 1 + 3 = 4 bytes; one byte less raises the overflow below.
  EXPECT_EQ(4u, WideToUtf8Buffer(text, text + 2, out, out + 4));
  EXPECT_EQ(267, ThrownLine<ex::BufferOverflow>(
                     [&] { WideToUtf8Buffer(text, text + 2, out, out + 3); }, kEncoder));
  EXPECT_EQ(235, ThrownLine<ex::InvalidArgument>(
                     [&] { WideToUtf8Buffer(text, text + 2, nullptr, out); }, kEncoder));
}

TEST(Utf8Codec, NextCharOnAnEmptyRangeStoresZero) {
  const Utf8Char text[] = {'a'};
  uint32_t cp = 7;
  // The position does not move at the end, so a loop must test for the end itself. The 7 shows
  // that the zero is really stored.
  EXPECT_EQ(text, Utf8NextChar(text, text, &cp));
  EXPECT_EQ(0u, cp);
  EXPECT_EQ(nullptr, Utf8NextChar(nullptr, nullptr, &cp));
  EXPECT_EQ(0u, Utf8CharCount(nullptr, nullptr));
}

TEST(Utf8Codec, LongMixedTextRoundTrips) {
  std::vector<wchar_t> text;
  // Runs start at 1, 4, 13, 40, 121 and so on; the one at 121 crosses from one byte to two at 128.
  // The unsigned product wraps once: 1743392200 leads to 935209305, and the next value,
  // 2805627916, ends the loop. The largest element is 1743392219, which still has a UTF-8 form.
  for (uint32_t cp = 1; cp < 0x7FFFFFFF; cp = cp * 3 + 1) {
    for (int i = 0; i < 20; ++i) text.push_back(static_cast<wchar_t>(cp + i));
    text.push_back(L'x');
  }
  auto utf8 = WideToUtf8(text.data(), text.data() + text.size());
  // The array carries no length, so the bytes are counted separately for the way back.
  const uint32_t bytes = Utf8ByteCount(text.data(), text.data() + text.size());
  auto back = Utf8ToWide(utf8.get(), bytes);
  // Measuring with wcslen works because no element is 0, which is why the runs start at 1.
  ASSERT_EQ(text.size(), std::wcslen(back.get()));
  EXPECT_EQ(0, std::memcmp(text.data(), back.get(), text.size() * sizeof(wchar_t)));
}

}  // namespace
