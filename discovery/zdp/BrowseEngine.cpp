/*
 * Runs a browse from start to mapped status. BrowseForServices sets up the shared context and the
 * data thread, RunServiceBrowse drives the dns_sd reference through an event handler, and
 * BrowseReplyCallback edits the result set under the context's lock. The context must outlive both
 * the thread and the reference, since each holds a pointer to it.
 */
#include "discovery/zdp/BrowseEngine.h"

#include <cstdio>
#include <cstring>

#include "discovery/zdp/BrowseDataThread.h"
#include "discovery/zdp/DiscoveryStatus.h"
#include "discovery/zdp/EventHandlers.h"
#include "discovery/zdp/ServiceRefOwner.h"

namespace zdp {
namespace {

// "local." becomes "local", while "local.." keeps one dot; null gives an empty string.
NarrowString WithoutTrailingDot(const char* text) {
  if (text == nullptr) return NarrowString();
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '.') --n;
  return NarrowString(text, static_cast<uint32_t>(n));
}

// The context's address in the name keeps browses that run at the same time in one process on
// separate events.
WideString EventName(const char* format, const void* context) {
  char name[96];
  std::snprintf(name, sizeof name, format, context);
  return WideString(NarrowString(name));
}

}  // namespace

int32_t BrowseForServices(const char* type, const char* domain, ServiceSet& results, int32_t browseTime) {
  BrowseContext context(&results);
  zdpBrowseDataThread thread(EventName("DiscoveredDeviceEvent_%p", &context),
                             EventName("DiscoveredDeviceCallbackEvent_%p", &context), &context);
  DNSServiceErrorType status = RunServiceBrowse(type, domain, &thread, &context, browseTime);
  if (status != kDNSServiceErr_NoError) thread.SetExit();  // no browse loop ran to set it
  thread.WaitCompletion();
  thread.Finish();
  // A start failure takes precedence; an error recorded by the callback counts only when the
  // browse did start.
  if (status == kDNSServiceErr_NoError) status = context.error;
  return MapDiscoveryStatus(status);
}

DNSServiceErrorType RunServiceBrowse(const char* type, const char* domain, zdpDataThread* thread,
                                     BrowseContext* context, int32_t browseTime) {
  DNSServiceRef reference = nullptr;
  DNSServiceErrorType error = DNSServiceBrowse(&reference, 0, 0, type, domain, BrowseReplyCallback, context);
  if (error != kDNSServiceErr_NoError) return error;
  ServiceRefOwner owner(&reference);
  BrowseEventHandler* handler = nullptr;
  if (CreateBrowseEventHandler(&handler) < 0) return kDNSServiceErr_NoMemory;
  // Takes the reference that Release gives back below.
  handler->AddRef();
  handler->SetReference(reference, DNSServiceRefSockFD(reference));
  handler->processEvents(thread, browseTime);
  // The handler lets go of the socket before deallocating the reference closes it.
  handler->ClearSocket();
  DNSServiceRefDeallocate(reference);
  // The owner was given this variable's address, so it must not find the freed reference there.
  reference = nullptr;
  handler->Release();
  return kDNSServiceErr_NoError;
}

void DNSSD_API BrowseReplyCallback(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                   DNSServiceErrorType error, const char* name, const char* type,
                                   const char* domain, void* opaque) {
  if (error != kDNSServiceErr_NoError) return;
  auto* context = static_cast<BrowseContext*>(opaque);
  try {
    ServiceKey key;
    key.name = NarrowString(name != nullptr ? name : "");
    key.type = WithoutTrailingDot(type);
    key.domain = WithoutTrailingDot(domain);
    key.interfaceIndex = interfaceIndex;
    CvqCSHold hold(context->lock);
    ServiceSet& set = *context->results;
    auto found = set.end();
    // Scans linearly because the match ignores case and type: "Demo" and "DEMO" in one domain on
    // interface 3 are the same instance, but on interfaces 3 and 4 they are two.
    for (auto it = set.begin(); it != set.end(); ++it) {
      if (it->name.EqualsNoCase(key.name) && it->interfaceIndex == interfaceIndex &&
          it->domain.EqualsNoCase(key.domain)) {
        found = it;
        break;
      }
    }
    if ((flags & kDNSServiceFlagsAdd) != 0) {
      // A repeated add keeps the entry already there, with its original spelling and type.
      if (found == set.end()) set.insert(key);
    } else if (found != set.end()) {
      set.erase(found);
    }
    context->moreComing = (flags & kDNSServiceFlagsMoreComing) != 0;
  } catch (...) {
    // Nothing may unwind into the dns_sd library; the browse reports the loss.
    CvqCSHold hold(context->lock);
    // Later good replies do not clear this, so one lost reply makes the whole browse report an
    // error.
    context->error = kDNSServiceErr_NoMemory;
    context->moreComing = false;
  }
}

}  // namespace zdp
