// tStatus: the status record every framework operation takes by reference.
//
// Codes are negative for failures, positive for warnings, 0 for success. The first failure wins:
// a failure is never replaced, a warning only by a failure. Every operation returns at once (with
// its neutral result) when the status it gets already holds a failure, so callers chain operations
// and check once.
//
// The short form (size 8) carries the code only; the full form (size 164 and up) also records where
// the code was set. The driver itself only ever creates short forms.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSAS100 {

enum : i32 {
  kStatusSuccess = 0,
  kStatusMemoryFull = -52000,
  kStatusNotSupported = -52002,
  kStatusOutOfRange = -52003,
  kStatusBadArgument = -52005,
  kStatusTimedOut = -52007,
  kStatusUnknownLayerStatus = -52008,
  kStatusSessionClosing = -52009,
  kStatusIOStopped = -52022,
  kStatusInterrupted = -52025,
  kStatusPortInUse = -2233,
};

class tStatus {
 public:
  static constexpr u32 kShortSize = 8;
  static constexpr u32 kFullSize = 164;

  tStatus() : structureSize_(kShortSize), code_(0) {}

  i32 getCode() const { return code_; }
  bool isFatal() const { return code_ < 0; }
  bool isNotFatal() const { return code_ >= 0; }
  bool isFull() const { return structureSize_ >= kFullSize; }

  // Stores `code` by the first-failure-wins rule; a full form also records the place. Returns
  // whether the record changed.
  bool set(i32 code, const char* component = nullptr, const char* file = nullptr, u32 line = 0);
  // The same with another status's code and place; full forms also take its stack trace.
  bool merge(const tStatus& other);
  // Writes the readable form; returns the characters written, or -1 when the buffer filled up.
  i32 print(char* buffer, u32 size) const;

 protected:
  explicit tStatus(u32 structureSize) : structureSize_(structureSize), code_(0) {}

 private:
  u32 structureSize_;
  i32 code_;
};

class tFullStatus : public tStatus {
 public:
  static constexpr u32 kComponentSize = 10;
  static constexpr u32 kFileSize = 101;
  static constexpr u32 kStackEntries = 10;

  tFullStatus();

  const char* component() const { return component_; }
  const char* file() const { return file_; }
  u32 line() const { return line_; }
  const u32* stackTrace() const { return stack_; }
  u32* stackTrace() { return stack_; }

 private:
  friend class tStatus;
  char component_[kComponentSize];
  char file_[kFileSize];
  u32 line_;
  u32 stack_[kStackEntries];
};

}  // namespace nVQTESSAS100
}  // namespace nVQEMBCANZYNQK000
