// A request that waits inside the driver and can be cancelled: while pending it holds an IO access
// and sits in its device's and its session's lists. The CAN driver registers none; the framework
// cancels whatever is pending when IO is suspended or a session closes.
#pragma once

#include "vqembcanzynqk/vqtessa/tList.h"
#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tDeviceCore;
class tSession;

class tPendingRequest;

// A list link that knows its request (a polymorphic request cannot start with its link).
struct tRequestLink {
  tListLink link;
  tPendingRequest* request;
};

class tPendingRequest {
 public:
  tPendingRequest()
      : deviceLink_{{nullptr, nullptr}, this},
        sessionLink_{{nullptr, nullptr}, this},
        device_(nullptr),
        session_(nullptr),
        cancelled_(0),
        completing_(0) {}

  // Asked under the device's async IO lock; true when the request agrees to be cancelled.
  virtual bool cancel() = 0;
  // Called with the number of bytes done (0 for a cancelled request).
  virtual void complete(u32 bytes) = 0;

  bool isPending() const { return listQueued(&deviceLink_.link); }
  tSession* getSession() const { return session_; }

 protected:
  ~tPendingRequest() = default;

 private:
  friend class tDeviceCore;
  tRequestLink deviceLink_;
  tRequestLink sessionLink_;
  tDeviceCore* device_;
  tSession* session_;
  u8 cancelled_;
  u8 completing_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
