// The waits of the discovery engine: the timed browse loop, the resolve wait and the record-query
// wait. Each calls DNSServiceProcessResult when the reference's socket is readable; the dns_sd
// callbacks then run inside it, on the waiting thread.
//
// Waits are driven by the callbacks, not by readability: Debian's dns_sd library often returns 0
// from DNSServiceProcessResult without running a callback (a readable socket is one round of its
// own polling, not one reply). The resolve wait and the record-query wait therefore keep processing
// until their callback has run (the flag they are given is set) or an error comes, or until their
// deadline; a wait that ends without a callback is a time-out (-65568). With a library that makes
// one callback per call the behaviour is the same as waiting for one readable socket.
#pragma once

#include <dns_sd.h>

#include <cstdint>

#include "discovery/winzel/WinMutex.h"
#include "discovery/zdp/ComObject.h"

namespace zdp {

class zdpDataThread;

class zdpEventHandler {
 public:
  virtual ~zdpEventHandler() = default;
};

class zdpBrowseEventHandler : public zdpEventHandler {
 public:
  // The browse loop. Deadline: now + browseTime seconds (0.2 s for 0). Waits once, then again while
  // the stop flag is clear and the deadline has not passed: select on the reference's socket for
  // the time left; readable: process a result (a non-zero code stops the loop) and, when the browse
  // callback left its more-coming flag set, wait again at once; time-out or a failed select: stop;
  // an interrupted select: wait again at once. After each other wait the thread's data event is
  // signalled (unless noSignal). At the end the exit event of a browse data thread is set.
  void processEvents(zdpDataThread* thread, int32_t browseTime);

  // The reference and its socket, under the lock.
  void SetReference(DNSServiceRef reference, int socket);
  void ClearSocket();

 protected:
  zdpBrowseEventHandler() = default;

 private:
  int32_t stop_ = 0;
  vq::zel::osdep::win::MutexHandle lock_;  // guards reference_ and socket_
  DNSServiceRef reference_ = nullptr;
  int socket_ = -1;
  bool noSignal_ = false;  // never set in this library
};

using BrowseEventHandler = CVQComObject<zdpBrowseEventHandler>;

// A new handler with count 0, no reference and socket -1, or null and E_OUTOFMEMORY when it cannot
// be made. The creator takes the first reference with AddRef.
HRESULT CreateBrowseEventHandler(BrowseEventHandler** handler);

class zdpResolveEventHandler : public zdpEventHandler {
 public:
  // replied: set by the resolve callback when it has run.
  zdpResolveEventHandler(DNSServiceRef reference, const bool* replied) : reference_(reference), replied_(replied) {}

  // Processes results until the callback has run (0), DNSServiceProcessResult fails (its code),
  // select fails (-65537) or the seconds pass without a callback (-65568). An interrupted select
  // starts the full time again, so the total can exceed the seconds. -65541 without a reference.
  DNSServiceErrorType wait(int32_t seconds);

 private:
  int32_t done_ = 0;
  DNSServiceRef reference_;
  const bool* replied_;
};

// The record-query wait: as the resolve wait, except that an interrupted select goes on with the
// time left to the deadline.
DNSServiceErrorType WaitAndProcessResult(DNSServiceRef reference, int32_t seconds, const bool* replied);

}  // namespace zdp
