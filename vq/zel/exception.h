// The support library's exception hierarchy.
//
// Every failure inside the support library, the OS layer and the daemon is thrown as a class derived
// from vq::zel::exception::Exception. Each carries a text (what), a signed 32-bit status code (GetCode)
// and the source line and file of its throw site; boundaries (RPC handler, flat interfaces, tool
// exit codes) turn them into status numbers. Throw sites go through Throw() with a named ThrowSite
// from ThrowSites.h so that the recorded line and file are the fixed values peers and logs expect.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace vq {
namespace zel {

// The string class stands above this header (its operations throw these classes); the message
// classes take its narrow instantiations through this declaration.
template <class Char, class OtherChar, class WideChar, class Traits>
class StringBase;

namespace exception {

// Where a throw statement stands: the recorded line and the source name without directory prefix or
// extension (a check inside a header records the header's path, e.g. "./vq/zel/SafeInteger").
struct ThrowSite {
  int32_t line;
  const char* file;
};

class Exception : public std::exception {
 public:
  Exception() noexcept = default;
  ~Exception() override = default;

  const char* what() const noexcept override;
  virtual int32_t GetCode() const noexcept;

  // 0 and null until a throw site sets them. The file text is static and never owned.
  int32_t GetLine() const noexcept { return line_; }
  const char* GetFile() const noexcept { return file_; }
  void SetLocation(int32_t line, const char* file) noexcept {
    line_ = line;
    file_ = file;
  }
  void SetLocation(const ThrowSite& site) noexcept { SetLocation(site.line, site.file); }

 private:
  int32_t line_ = 0;
  const char* file_ = nullptr;
};

// Status codes reported by the library's own classes.
namespace code {
constexpr int32_t kTimeout = static_cast<int32_t>(0x8ABC7003u);
constexpr int32_t kOutOfRange = static_cast<int32_t>(0x8ABC7007u);
constexpr int32_t kObjectAlreadyExists = static_cast<int32_t>(0x8ABC7009u);
constexpr int32_t kNonexistent = static_cast<int32_t>(0x8ABC700Au);
constexpr int32_t kInvalidOperation = static_cast<int32_t>(0x8ABC700Eu);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x8ABC700Fu);
constexpr int32_t kInitializationFailure = static_cast<int32_t>(0x8ABC7010u);
constexpr int32_t kFileWriteFailed = static_cast<int32_t>(0x8ABC7011u);
constexpr int32_t kFileReadFailed = static_cast<int32_t>(0x8ABC7012u);
constexpr int32_t kDeserializationError = static_cast<int32_t>(0x8ABC7014u);
constexpr int32_t kBufferOverflow = static_cast<int32_t>(0x8ABC7017u);
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x8ABC7019u);
constexpr int32_t kFileAlreadyExists = static_cast<int32_t>(0x8ABC701Bu);
constexpr int32_t kFactorySymbolNotFound = static_cast<int32_t>(0x8ABC7021u);
constexpr int32_t kInvalidLocale = static_cast<int32_t>(0x8ABC7024u);
constexpr int32_t kInvalidSequence = static_cast<int32_t>(0x8ABC7030u);
constexpr int32_t kBadGuidString = static_cast<int32_t>(0x8ABC7032u);
constexpr int32_t kUnableToConvert = static_cast<int32_t>(0x8ABC7034u);
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
constexpr int32_t kUnspecifiedFailure = static_cast<int32_t>(0x80004005u);
constexpr int32_t kUnspecifiedException = -1;
}  // namespace code

// A plain class: fixed text, fixed code. The library's exception files (here and in the OS layer)
// declare theirs with the first macro and define them, in one source, with the second.
#define VQ_ZEL_DECLARE_EXCEPTION(Name, Base)    \
  class Name : public Base {                    \
   public:                                      \
    Name() noexcept = default;                  \
    const char* what() const noexcept override; \
    int32_t GetCode() const noexcept override;  \
  }
#define VQ_ZEL_DEFINE_EXCEPTION(Name, Text, Code)          \
  const char* Name::what() const noexcept { return Text; } \
  int32_t Name::GetCode() const noexcept { return Code; }

VQ_ZEL_DECLARE_EXCEPTION(OutOfRange, Exception);
VQ_ZEL_DECLARE_EXCEPTION(BoundExceeded, Exception);
VQ_ZEL_DECLARE_EXCEPTION(DeserializationError, Exception);
VQ_ZEL_DECLARE_EXCEPTION(BufferOverflow, Exception);
VQ_ZEL_DECLARE_EXCEPTION(BadGuidString, Exception);
VQ_ZEL_DECLARE_EXCEPTION(InvalidSequence, Exception);
VQ_ZEL_DECLARE_EXCEPTION(InvalidArgument, Exception);
VQ_ZEL_DECLARE_EXCEPTION(InvalidLocale, Exception);
VQ_ZEL_DECLARE_EXCEPTION(UnableToConvert, Exception);
VQ_ZEL_DECLARE_EXCEPTION(NotImplemented, Exception);
VQ_ZEL_DECLARE_EXCEPTION(InvalidOperation, Exception);
VQ_ZEL_DECLARE_EXCEPTION(Timeout, Exception);
VQ_ZEL_DECLARE_EXCEPTION(InitializationFailure, Exception);

// A message class: what() is the class's fixed prefix followed by the detail given at construction,
// line 0 and no file. The detail is a NarrowString (its length, not a NUL, ends it), a NUL-terminated
// narrow text or a string type with c_str() (std::string).
template <class Base>
class MessageException : public Base {
 public:
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  MessageException(const char* prefix, const char* detail) : message_(prefix) {
    if (detail != nullptr) message_ += detail;
  }
  MessageException(const char* prefix, const char* detail, size_t length) : message_(prefix) {
    message_.append(detail, length);
  }

 private:
  std::string message_;
};

#define VQ_ZEL_DECLARE_MESSAGE_EXCEPTION(Name, Base, Prefix)                            \
  class Name : public MessageException<Base> {                                          \
   public:                                                                              \
    static constexpr const char* kPrefix = Prefix;                                      \
    explicit Name(const char* detail) : MessageException<Base>(kPrefix, detail) {}      \
    template <class O, class W, class T>                                                \
    explicit Name(const StringBase<char, O, W, T>& detail)                              \
        : MessageException<Base>(kPrefix, detail.Data(), detail.Length()) {}            \
    template <class S, class = decltype(std::declval<const S&>().c_str())>              \
    explicit Name(const S& detail) : MessageException<Base>(kPrefix, detail.c_str()) {} \
  }

VQ_ZEL_DECLARE_MESSAGE_EXCEPTION(OutOfRange2, OutOfRange, "Out of range: ");
VQ_ZEL_DECLARE_MESSAGE_EXCEPTION(BoundExceeded2, BoundExceeded,
                                 "A request was made that would exceed the bounds: ");
VQ_ZEL_DECLARE_MESSAGE_EXCEPTION(InvalidArgument2, InvalidArgument, "Invalid argument(s): ");

#undef VQ_ZEL_DECLARE_MESSAGE_EXCEPTION

// Builds E from args, records the throw site and throws it by value.
template <class E, class... Args>
[[noreturn]] void Throw(const ThrowSite& site, Args&&... args) {
  static_assert(std::is_base_of<Exception, E>::value, "Throw takes the library's exceptions");
  E e(std::forward<Args>(args)...);
  e.SetLocation(site);
  throw e;
}

// The room and length checks of the flattened forms throw without a location.
template <class E, class... Args>
[[noreturn]] void ThrowWithoutLocation(Args&&... args) {
  throw E(std::forward<Args>(args)...);
}

}  // namespace exception
}  // namespace zel
}  // namespace vq
