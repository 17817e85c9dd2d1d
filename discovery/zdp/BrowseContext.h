// The state one browse shares between its callback and its loop.
#pragma once

#include <dns_sd.h>

#include "discovery/winzel/Corelot.h"
#include "discovery/zdp/DiscoveryTypes.h"

namespace zdp {

struct BrowseContext {
  explicit BrowseContext(ServiceSet* set) : results(set) {}

  Corelot::CvqCS lock;  // guards everything below
  bool moreComing = false;  // of the last browse reply
  ServiceSet* results;
  // A reply the callback could not record (memory): the browse reports it instead of a short list.
  DNSServiceErrorType error = kDNSServiceErr_NoError;
};

// Holds a CvqCS for a scope.
class CvqCSHold {
 public:
  explicit CvqCSHold(Corelot::CvqCS& cs) : cs_(cs) { cs_.lock(0); }
  ~CvqCSHold() { cs_.unlock(); }
  CvqCSHold(const CvqCSHold&) = delete;
  CvqCSHold& operator=(const CvqCSHold&) = delete;

 private:
  Corelot::CvqCS& cs_;
};

}  // namespace zdp
