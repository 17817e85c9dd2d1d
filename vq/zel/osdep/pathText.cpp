/*
 * Converts paths between wide text and the locale's code set and takes them apart or joins them
 * purely as text. Conversion has a direct route for ASCII and a strict iconv route for everything
 * else, and both directions throw rather than substitute characters. The join and parent rules are
 * templates, so wide and narrow paths follow the same ones. The file system is not consulted,
 * except that making a path absolute asks for the current directory.
 */
#include "vq/zel/osdep/pathText.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <vector>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/pathStandardDirectories.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

using exception::Throw;

[[noreturn]] void NotConvertible() {
  Throw<exception::UnableToConvert>(sites::kPathNotConvertible);
}

// One strict iconv converter: any input that does not convert is a failure, never a '?'.
class StrictConverter {
 public:
  StrictConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open signals failure with -1, not null. Throwing here means the destructor does not
    // run, so iconv_close never gets the invalid handle.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      exception::Throw<exception::InvalidLocale>(sites::kIConvOpen);
    }
  }
  ~StrictConverter() { iconv_close(cd_); }
  StrictConverter(const StrictConverter&) = delete;
  StrictConverter& operator=(const StrictConverter&) = delete;

  // Converts all of [in, in + inBytes); the output grows as needed.
  std::vector<char> Run(const char* in, size_t inBytes, size_t outGuess) {
    // The extra 16 bytes keep the size above zero even for a guess of 0; otherwise doubling would
    // never enlarge the buffer.
    std::vector<char> out(outGuess + 16);
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = inBytes;
    size_t used = 0;
    for (;;) {
      // Recomputed in each round because resize may move the buffer.
      char* outPtr = out.data() + used;
      size_t outLeft = out.size() - used;
      const size_t rc = inLeft == 0 ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                    : iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      // iconv advances outPtr past what it wrote even when it stops with E2BIG. Counting those
      // bytes before growing keeps them, and inPtr and inLeft resume at the first unconverted
      // character.
      used = static_cast<size_t>(outPtr - out.data());
      if (rc != static_cast<size_t>(-1)) {
        if (inLeft == 0) break;
        continue;
      }
      if (errno != E2BIG) NotConvertible();  // EILSEQ or EINVAL: the text does not convert
      out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

bool IsAscii(const wchar_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The cast turns a negative wchar_t into a large value; compared as signed, it would pass for
    // ASCII.
    if (static_cast<uint32_t>(p[i]) >= 0x80u) return false;
  }
  return true;
}

bool IsAscii(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Where char is signed, byte 0xC3 is -61 and would pass the test without the cast.
    if (static_cast<unsigned char>(p[i]) >= 0x80u) return false;
  }
  return true;
}

// Start of the run of separators that ends at index last (a separator).
template <class S>
uint32_t RunStart(const S& path, uint32_t last) {
  while (last > 0 && path[last - 1] == '/') --last;
  return last;
}

template <class S>
bool OnlySeparators(const S& path) {
  for (uint32_t i = 0; i < path.Length(); ++i) {
    if (path[i] != '/') return false;
  }
  return true;
}

// A trailing separator ends the last component, so the parent of /a/b/ is /a/b, not /a.
// NormalizePath relies on this to strip the separator it added.
template <class S>
S ParentOf(const S& path) {
  if (path.IsEmpty() || OnlySeparators(path)) return path;
  const uint32_t last = path.FindLast(typename S::CharType('/'));
  // A bare name such as a has no parent in its text, and the result is empty.
  if (last == S::npos) return S();
  // The whole run of separators goes: in /a//b the last one is at index 3 and the run starts at 2,
  // which leaves /a.
  const uint32_t start = RunStart(path, last);
  // A path whose only separators lead it keeps them: /a gives /, //a gives //.
  if (start == 0) return path.SubString(0, last + 1);
  return path.SubString(0, start);
}

template <class S>
S Join(const S& left, const S& right) {
  // An absolute right side replaces the left one. An empty right side does not: /a joined with
  // empty text gives /a/.
  if (left.IsEmpty() || (!right.IsEmpty() && right[0] == '/')) return right;
  S result(left);
  if (left[left.Length() - 1] != '/') result.Append(typename S::CharType('/'));
  result.Append(right);
  return result;
}

}  // namespace

WideString ToNativePath(const WideString& path) { return path; }

NarrowString ToNarrowPath(const WideString& path) {
  const wchar_t* text = path.Data();
  const size_t n = path.Length();
  // A system call stops at the first NUL and would act on a shorter path than the caller passed.
  if (path.ContainsNul()) Throw<exception::InvalidArgument>(sites::kPathEmbeddedNul);
  // Every code set a locale can name here holds ASCII as itself.
  if (IsAscii(text, n)) {
    NarrowString result(static_cast<uint32_t>(n), '\0');
    for (size_t i = 0; i < n; ++i) result[static_cast<uint32_t>(i)] = static_cast<char>(text[i]);
    return result;
  }
  // The empty name selects the locale's code set. iconv counts bytes, so the length is scaled by
  // sizeof(wchar_t); n * 4 is only a starting size, as Run grows its output.
  StrictConverter converter("", "wchar_t");
  const std::vector<char> out =
      converter.Run(reinterpret_cast<const char*>(text), n * sizeof(wchar_t), n * 4);
  // The converted bytes are checked again, since they are what the system call reads.
  if (std::memchr(out.data(), 0, out.size()) != nullptr) {
    Throw<exception::InvalidArgument>(sites::kPathEmbeddedNul);
  }
  return NarrowString(out.data(), static_cast<uint32_t>(out.size()));
}

NarrowString ToNarrowPath(const wchar_t* path) {
  return ToNarrowPath(WideString(path));
}

WideString FromNarrowPath(const char* path, size_t length) {
  if (path == nullptr || length == 0) return WideString();
  // String lengths are 32 bits wide, so the casts below would cut a larger length short.
  if (length > 0xFFFFFFFEu) exception::Throw<exception::OutOfRange>(sites::kSafeIntegerAdd);
  if (IsAscii(path, length)) {
    WideString result(static_cast<uint32_t>(length), L'\0');
    for (size_t i = 0; i < length; ++i) {
      result[static_cast<uint32_t>(i)] = static_cast<wchar_t>(path[i]);
    }
    return result;
  }
  StrictConverter converter("wchar_t", "");
  const std::vector<char> out = converter.Run(path, length, length * sizeof(wchar_t));
  // Run returns bytes: with a 4-byte wchar_t, 12 bytes make 3 characters.
  return WideString(reinterpret_cast<const wchar_t*>(out.data()),
                    static_cast<uint32_t>(out.size() / sizeof(wchar_t)));
}

WideString FromNarrowPath(const char* path) {
  return FromNarrowPath(path, path == nullptr ? 0 : std::strlen(path));
}

bool IsAbsolutePath(const WideString& path) { return !path.IsEmpty() && path[0] == L'/'; }
bool IsAbsolutePath(const wchar_t* path) { return path != nullptr && path[0] == L'/'; }

WideString JoinPath(const WideString& left, const WideString& right) { return Join(left, right); }
NarrowString JoinNarrowPath(const NarrowString& left, const NarrowString& right) {
  return Join(left, right);
}

WideString GetParentDirectory(const WideString& path) { return ParentOf(path); }
NarrowString GetParentDirectory(const NarrowString& path) { return ParentOf(path); }

// A path that ends in a separator gives an empty name; one without separators is returned whole.
WideString GetFileName(const WideString& path) {
  const uint32_t last = path.FindLast(L'/');
  if (last == WideString::npos) return path;
  return path.SubString(last + 1);
}

void AddTrailingSeparator(WideString& path) {
  // Adding a separator to empty text would silently make it the root directory.
  if (path.IsEmpty()) Throw<exception::InvalidArgument>(sites::kPathAddTrailingSeparatorEmpty);
  if (path[path.Length() - 1] != L'/') path.Append(L'/');
}

// Resolves "." and ".." by text alone, without looking at symbolic links. Empty text is the answer
// for a relative path, a component of exactly three dots, or a path that climbs above the root.
WideString NormalizePath(const WideString& path) {
  if (!IsAbsolutePath(path)) return WideString();
  // Without a dot there is nothing to resolve, and the path comes back unchanged, repeated or
  // trailing separators included.
  if (path.Find(L'.') == WideString::npos) return path;
  WideString work(path);
  const bool added = work[work.Length() - 1] != L'/';
  if (added) work.Append(L'/');

  // Components are the texts that each '/' ends; the first is the empty text before the root.
  std::vector<WideString> components;
  uint32_t start = 0;
  for (uint32_t i = 0; i < work.Length(); ++i) {
    if (work[i] == L'/') {
      components.push_back(work.SubString(start, i - start));
      start = i + 1;
    }
  }

  WideString result;
  uint32_t skip = 0;
  // Walking backwards lets each ".." cancel the next ordinary component to its left. For /a/b/../c
  // the components are empty, a, b, .. and c: c is kept, .. sets skip to 1, b uses it up, a and
  // the empty root text are kept, giving /a/c/.
  for (size_t i = components.size(); i-- > 0;) {
    const WideString& c = components[i];
    if (c.Compare(L"...") == 0 && c.Length() == 3) return WideString();
    if (c.Length() == 2 && c.Compare(L"..") == 0) {
      ++skip;
    } else if (c.Length() == 1 && c[0] == L'.') {
      // dropped
    } else if (skip > 0) {
      // Component 0 is the empty text before the root and cannot be cancelled, so /.. ends here.
      if (i == 0) return WideString();  // climbed above the root
      --skip;
    } else {
      result = c + L'/' + result;
    }
  }
  if (skip > 0) return WideString();
  // Removes the separator appended above, so /a/c/ becomes /a/c. For /. the result is the root
  // itself, which GetParentDirectory returns unchanged.
  if (added) result = GetParentDirectory(result);
  return result;
}

WideString MakeAbsolutePath(const WideString& path) {
  // Without this case "." would give the current directory with /. at its end.
  if (path.Length() == 1 && path[0] == L'.') return CurrentDirectory();
  // An absolute path comes back unchanged from the join, but the current directory is still read
  // first and its failure still throws. The result is not normalized: .. in /w gives /w/..
  return JoinPath(CurrentDirectory(), path);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
