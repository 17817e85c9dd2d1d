// The library's own UTF-8 codec between Utf8String text and wide (UTF-32 wchar_t) text.
//
// Forms of one to six bytes are read and written, so every value up to 0x7FFFFFFF round-trips;
// surrogates and values above 0x10FFFF are not special. Invalid UTF-8 is never repaired: it throws
// InvalidSequence. A wide value of 0x80000000 or more cannot be encoded and is written as '?'.
// No function here reads at or past the end of its input range.
#pragma once

#include <cstdint>
#include <memory>

namespace vq {
namespace zel {

// The character type of Utf8String: one byte, distinct from char so that UTF-8 text and text in
// the locale's code set are different types.
using Utf8Char = unsigned char;

// ---- UTF-8 to wide ----

// Validates the one sequence that starts at first and ends before last; returns its length (1 to 6)
// and stores its value in *codePoint unless lengthOnly is set (codePoint may then be null).
// Throws InvalidSequence for a bad form, and for a sequence that does not end before last
// (first == last included). Bytes are examined in order: the first that is not a continuation
// byte fails the sequence.
int DecodeUtf8Char(const Utf8Char* first, const Utf8Char* last, uint32_t* codePoint,
                   bool lengthOnly = false);

// Number of code points in [first, last); 0 for a null or empty range. Validates every sequence
// (InvalidSequence), including that the last one ends within the range.
uint32_t Utf8CharCount(const Utf8Char* first, const Utf8Char* last);

// The number of code points [first, last) holds if it is valid UTF-8: the bytes that are not
// continuation bytes. Exact for valid input and never below what decoding the range produces, so
// it sizes a buffer for Utf8ToWideBuffer without a validating pass of its own (decoding validates).
uint32_t Utf8CharCountBound(const Utf8Char* first, const Utf8Char* last);

// Decodes one code point into *codePoint and returns the position after it. A null or empty range
// stores 0 and returns first. Throws InvalidSequence (also when the sequence runs past last).
const Utf8Char* Utf8NextChar(const Utf8Char* first, const Utf8Char* last, uint32_t* codePoint);

// Decodes [first, last) into the wide buffer [outFirst, outLast) and returns the number of
// characters written. InvalidArgument when outFirst is null or outLast < outFirst; InvalidSequence
// for bad input; BufferOverflow when the input does not fit the buffer (some output may have been
// written by then).
uint32_t Utf8ToWideBuffer(const Utf8Char* first, const Utf8Char* last, wchar_t* outFirst,
                          wchar_t* outLast);

// A new NUL-terminated wide array of exactly (code points + 1) characters holding the decoded
// text; a null text gives an array holding only the NUL. Throws InvalidSequence, OutOfRange when
// the size exceeds 32 bits, std::bad_alloc. Nothing is leaked on a throw.
std::unique_ptr<wchar_t[]> Utf8ToWide(const Utf8Char* text, uint32_t byteLength);

// ---- wide to UTF-8 ----

// Writes the code point at outFirst and returns its length; -1 when the value cannot be encoded
// (0x80000000 or more), -2 when [outFirst, outLast) has no room. With lengthOnly set nothing is
// written and the length (or -1) is returned.
int EncodeUtf8Char(Utf8Char* outFirst, Utf8Char* outLast, uint32_t codePoint,
                   bool lengthOnly = false);

// Bytes needed to encode [first, last) (1 for a value that cannot be encoded). Code points are
// added while the total stays within limit; the result is the total of those that fit.
uint32_t Utf8ByteCount(const wchar_t* first, const wchar_t* last, uint32_t limit);
uint32_t Utf8ByteCount(const wchar_t* first, const wchar_t* last);
uint32_t Utf8ByteCount(const wchar_t* text);  // NUL-terminated; null counts 0

// Encodes [first, last) into [outFirst, outLast), '?' for values that cannot be encoded; returns
// the bytes written. InvalidArgument when outFirst is null or outLast < outFirst; BufferOverflow
// when the input does not fit.
uint32_t WideToUtf8Buffer(const wchar_t* first, const wchar_t* last, Utf8Char* outFirst,
                          Utf8Char* outLast);

// A new byte array of the exact byte count plus a NUL holding the encoded text; null input gives
// an array holding only the NUL. Throws OutOfRange when the size exceeds 32 bits, std::bad_alloc.
std::unique_ptr<Utf8Char[]> WideToUtf8(const wchar_t* first, const wchar_t* last);
std::unique_ptr<Utf8Char[]> WideToUtf8(const wchar_t* text);

}  // namespace zel
}  // namespace vq
