// StatusReporter: fctl's process-wide record of what a long operation (the field upgrade above all)
// is doing. Each step is printed when verbose; another thread may read the current step meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace nFctl {

class StatusReporter {
 public:
  // Created on first use (thread-safe) and never destroyed.
  static StatusReporter& Instance();

  StatusReporter(const StatusReporter&) = delete;
  StatusReporter& operator=(const StatusReporter&) = delete;

  // Held by a whole field upgrade, so two upgrades never overlap in one process. Locking it throws
  // std::system_error when the mutex fails.
  std::mutex& OperationLock() { return operationLock_; }

  void SetVerbose(bool verbose) { verbose_.store(verbose, std::memory_order_relaxed); }
  bool IsVerbose() const { return verbose_.load(std::memory_order_relaxed); }

  // The text becomes the step and the value 0; when verbose, "  <text>" is printed as a line.
  void SetText(const std::string& text);
  // Text and value of a step with progress; when verbose, printed through PrintProgress.
  void SetStep(const std::string& text, float value);
  // "  <text>", then "  <value x 100 truncated>%" unless value is 0; ends the line and flushes. The
  // text is read again here, so it may be one set a moment later by another thread.
  void PrintProgress(float value);

  void GetStatus(std::string& text, float& value);
  // Copies the text, cut to size - 1 characters, with its NUL; length becomes the characters copied.
  // A size of 0 copies nothing, sets length 0 and returns -1; otherwise 0. value is always given.
  int32_t CopyText(char* buffer, uint32_t size, uint32_t& length, float& value);

 private:
  StatusReporter() = default;

  std::mutex operationLock_;
  std::mutex stateLock_;  // over value_ and text_
  float value_ = 0.0f;
  std::string text_;
  std::atomic<bool> verbose_{false};
};

}  // namespace nFctl
