// Bookkeeping shared by the stand-in's objects: the reference count with the process-wide list of
// live objects (the audit), and the session of one opened registry (store, faults, call log).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "FaultPlan.h"
#include "RegistryStore.h"

namespace portable_registry_sim {

// A reference-counted object of the library. It is listed as live from construction until its
// count drops to 0; the audit names it by kind and path.
class SimObject {
 public:
  SimObject(const char* kind, std::string path);
  virtual ~SimObject();
  SimObject(const SimObject&) = delete;
  SimObject& operator=(const SimObject&) = delete;

  int32_t AddRef() noexcept { return ++count_; }
  int32_t DropRef() noexcept {
    const int32_t remaining = --count_;
    if (remaining == 0) delete this;
    return remaining;
  }

  std::string Describe() const;

 private:
  const char* kind_;
  std::string path_;
  std::atomic<int32_t> count_{0};
};

// Adds a root whose ".audit" file is rewritten at unload.
void AuditRootAtUnload(const std::string& root);

// One opened registry: its storage, its faults and its call log. Shared by the handle and every
// key and value opened through it.
class Session {
 public:
  explicit Session(const std::string& root);

  const RegistryStore& Store() const { return store_; }
  const FaultPlan& Faults() const { return faults_; }
  // Appends a call-log line when the registry has a ".calls" file.
  void Log(const char* operation, const std::string& path, int32_t status);

 private:
  RegistryStore store_;
  FaultPlan faults_;
  bool logCalls_ = false;
  std::mutex logMutex_;
};

}  // namespace portable_registry_sim
