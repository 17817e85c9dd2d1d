// CopiedException: a std::exception from the registry library, copied into the tool's own code.
//
// The library's exception object, its type and its what() may all live in the library's code,
// which is unmapped once the library is unloaded; the tool copies the text while the library is
// still loaded and lets the copy leave the run.
#pragma once

#include <exception>
#include <string>

namespace vq {
namespace migration {

class CopiedException : public std::exception {
 public:
  // Copies original.what(); a null what() stays null.
  explicit CopiedException(const std::exception& original) {
    const char* text = original.what();
    null_ = text == nullptr;
    if (!null_) text_ = text;
  }
  const char* what() const noexcept override { return null_ ? nullptr : text_.c_str(); }

 private:
  std::string text_;
  bool null_ = false;
};

}  // namespace migration
}  // namespace vq
