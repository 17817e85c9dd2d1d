/*
 * Keeps one text and one progress value as a pair under stateLock_, so a reader on another thread
 * gets both as one call set them. The setters change the pair in a short locked scope and print
 * after leaving it, because PrintProgress locks the same non-recursive mutex again.
 */
#include "StatusReporter.h"

#include <cstring>
#include <iostream>

namespace nFctl {

StatusReporter& StatusReporter::Instance() {
  static StatusReporter* instance = new StatusReporter();
  return *instance;
}

void StatusReporter::SetText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    text_ = text;
    value_ = 0.0f;
  }
  if (IsVerbose()) std::cout << "  " << text << std::endl;
}

void StatusReporter::SetStep(const std::string& text, float value) {
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    text_ = text;
    value_ = value;
  }
  if (IsVerbose()) PrintProgress(value);
}

void StatusReporter::PrintProgress(float value) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    text = text_;
  }
  std::cout << "  " << text;
  // Exactly 0 prints no percentage, while a small value such as 0.004 truncates to "0%".
  if (value != 0.0f) {
    // Truncated toward zero; out-of-range values are held at the int32 bounds rather than converted
    // with undefined behaviour.
    double percent = static_cast<double>(value * 100.0f);
    // Written as a negated comparison so that NaN, which compares false, is also replaced before
    // the cast.
    if (!(percent > -2147483648.0)) percent = -2147483648.0;
    if (percent > 2147483647.0) percent = 2147483647.0;
    std::cout << "  " << static_cast<int32_t>(percent) << "%";
  }
  std::cout << std::endl;
}

void StatusReporter::GetStatus(std::string& text, float& value) {
  std::lock_guard<std::mutex> lock(stateLock_);
  text = text_;
  value = value_;
}

int32_t StatusReporter::CopyText(char* buffer, uint32_t size, uint32_t& length, float& value) {
  std::lock_guard<std::mutex> lock(stateLock_);
  value = value_;
  if (size == 0) {
    length = 0;
    return -1;
  }
  // With size 4, "Erase" is cut to "Era" and length is 3.
  size_t count = text_.size() < size - 1 ? text_.size() : size - 1;
  std::memcpy(buffer, text_.data(), count);
  buffer[count] = '\0';
  length = static_cast<uint32_t>(count);
  return 0;
}

}  // namespace nFctl
