/*
 * Waits on dns_sd sockets with select and lets DNSServiceProcessResult run the callbacks on the
 * waiting thread. The browse loop serves many replies until its deadline and wakes a data thread
 * as they arrive, while the other two waits end at a single reply, an error or a time-out. A flag
 * set by the callback tells those two whether a processed result really was a reply.
 */
#include "discovery/zdp/EventHandlers.h"

#include <sys/select.h>

#include <cerrno>
#include <mutex>
#include <new>

#include "discovery/winzel/FileTimeClock.h"
#include "discovery/zdp/BrowseDataThread.h"
#include "discovery/zdp/DiscoveryStatus.h"

namespace zdp {
namespace {

using vq::zel::osdep::win::AbsTime;

// select for readability of socket (none when negative) for a span, split into whole seconds and
// microseconds; a negative span waits 0.
int SelectFor(int socket, const vq::zel::osdep::AbsTime& span) {
  // A span of 2.5 s becomes 2500000 microseconds, passed on as 2 s and 500000 us. Callers may pass
  // a deadline that has just gone by, and the clamp turns that into a plain poll.
  int64_t micros = span.ToMicroseconds();
  if (micros < 0) micros = 0;
  timeval timeout;
  timeout.tv_sec = static_cast<time_t>(micros / 1000000);
  timeout.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  fd_set read;
  FD_ZERO(&read);
  if (socket >= 0) FD_SET(socket, &read);
  // Without a socket the set is empty and select merely sleeps for the span, then returns 0.
  return select(socket >= 0 ? socket + 1 : 0, &read, nullptr, nullptr, &timeout);
}

}  // namespace

void zdpBrowseEventHandler::SetReference(DNSServiceRef reference, int socket) {
  std::lock_guard<vq::zel::osdep::win::MutexHandle> hold(lock_);
  reference_ = reference;
  socket_ = socket;
}

void zdpBrowseEventHandler::ClearSocket() {
  std::lock_guard<vq::zel::osdep::win::MutexHandle> hold(lock_);
  socket_ = -1;
}

void zdpBrowseEventHandler::processEvents(zdpDataThread* thread, int32_t browseTime) {
  DNSServiceRef reference;
  int socket;
  {
    // The lock covers only the copying, so SetReference and ClearSocket are not blocked during the
    // wait. A change they make does not reach a loop already running.
    std::lock_guard<vq::zel::osdep::win::MutexHandle> hold(lock_);
    reference = reference_;
    socket = reference_ != nullptr ? socket_ : -1;
  }
  // Yields null for a null thread or another thread type; the loop then runs without a browse
  // context and sets no exit event.
  auto* browseThread = dynamic_cast<zdpBrowseDataThread*>(thread);
  vq::zel::osdep::AbsTime span = AbsTime::FromSeconds(browseTime);
  if (browseTime == 0) span = span + AbsTime::FromDouble(0.2);
  const AbsTime deadline = AbsTime::CurrentTime() + span;

  do {
    int ready = SelectFor(socket, deadline - AbsTime::CurrentTime());
    if (ready > 0) {
      if (DNSServiceProcessResult(reference) != kDNSServiceErr_NoError) stop_ = 1;
      if (browseThread != nullptr && browseThread->Context() != nullptr) {
        BrowseContext* context = browseThread->Context();
        CvqCSHold hold(context->lock);
        // In a do-while loop, continue goes to the condition below, so a set stop flag or a passed
        // deadline still ends the loop. Only the signal is skipped, which holds it back until the
        // batch is complete.
        if (context->moreComing) continue;
      }
    } else if (ready == 0) {
      stop_ = 1;
    } else if (errno == EINTR) {
      continue;
    } else {
      stop_ = 1;
    }
    // Reached after a time-out or an error too, so the thread is woken once more before the exit
    // event. The context lock has been released by now.
    if (!noSignal_ && thread != nullptr) thread->SignalData();
  } while (stop_ == 0 && AbsTime::CurrentTime() < deadline);

  if (browseThread != nullptr) browseThread->SetExit();
}

HRESULT CreateBrowseEventHandler(BrowseEventHandler** handler) {
  try {
    *handler = new BrowseEventHandler;
    return kS_OK;
  } catch (...) {
    *handler = nullptr;
    return kE_OUTOFMEMORY;
  }
}

DNSServiceErrorType zdpResolveEventHandler::wait(int32_t seconds) {
  if (reference_ == nullptr) return kDNSServiceErr_BadReference;
  const int socket = DNSServiceRefSockFD(reference_);
  const vq::zel::osdep::AbsTime full = AbsTime::FromSeconds(seconds);
  AbsTime deadline = AbsTime::CurrentTime() + full;
  vq::zel::osdep::AbsTime span = full;
  DNSServiceErrorType result = kDNSServiceErr_NoError;
  while (done_ == 0) {
    int ready = SelectFor(socket, span);
    if (ready > 0) {
      result = DNSServiceProcessResult(reference_);
      // Without a replied flag, the first result processed successfully ends the wait.
      if (result != kDNSServiceErr_NoError || replied_ == nullptr || *replied_) {
        done_ = 1;
      } else {
        // A round of the library's own polling without a reply: wait on for the time left.
        AbsTime now = AbsTime::CurrentTime();
        if (!(now < deadline)) {
          result = kDnssdTimeout;
          done_ = 1;
        }
        span = deadline - now;
      }
    } else if (ready == 0) {
      result = kDnssdTimeout;
      done_ = 1;
    } else if (errno == EINTR) {
      span = full;  // the full time again
      deadline = AbsTime::CurrentTime() + full;
    } else {
      result = kDNSServiceErr_Unknown;
      done_ = 1;
    }
  }
  return result;
}

DNSServiceErrorType WaitAndProcessResult(DNSServiceRef reference, int32_t seconds, const bool* replied) {
  const int socket = DNSServiceRefSockFD(reference);
  const AbsTime deadline = AbsTime::CurrentTime() + AbsTime::FromSeconds(seconds);
  vq::zel::osdep::AbsTime span = AbsTime::FromSeconds(seconds);
  while (true) {
    int ready = SelectFor(socket, span);
    if (ready < 0 && errno == EINTR) {
      // If the deadline has passed, this is negative and SelectFor polls once, so a reply that is
      // already readable is still processed.
      span = deadline - AbsTime::CurrentTime();
      continue;
    }
    if (ready == 0) return kDnssdTimeout;
    if (ready < 0) return kDNSServiceErr_Unknown;
    DNSServiceErrorType result = DNSServiceProcessResult(reference);
    if (result != kDNSServiceErr_NoError || replied == nullptr || *replied) return result;
    AbsTime now = AbsTime::CurrentTime();
    if (!(now < deadline)) return kDnssdTimeout;
    span = deadline - now;
  }
}

}  // namespace zdp
