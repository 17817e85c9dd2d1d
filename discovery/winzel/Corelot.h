// The maker's lock wrappers: CvqSyncObject, the base with one setting, and CvqCS, a critical
// section (the Windows build's MutexHandle). The discovery engine guards its browse and resolve
// contexts with CvqCS.
#pragma once

#include <cstdint>

#include "discovery/winzel/WinMutex.h"

namespace Corelot {

class CvqSyncObject {
 public:
  CvqSyncObject() = default;
  virtual ~CvqSyncObject() = default;
  CvqSyncObject(const CvqSyncObject&) = delete;
  CvqSyncObject& operator=(const CvqSyncObject&) = delete;

  // Stores the setting; nothing in this library reads it.
  virtual void set(int32_t setting) { setting_ = setting; }

 protected:
  int32_t setting_ = 0;
};

class CvqCS : public CvqSyncObject {
 public:
  // Enters the critical section, recursively for its owner; the wait argument is ignored and the
  // result is always true.
  virtual bool lock(int32_t wait);
  virtual void unlock();

 private:
  vq::zel::osdep::win::MutexHandle mutex_;
};

}  // namespace Corelot
