// Deallocates a dns_sd service reference when the scope ends, on every path.
#pragma once

#include <dns_sd.h>

namespace zdp {

class ServiceRefOwner {
 public:
  explicit ServiceRefOwner(DNSServiceRef* reference) : reference_(reference) {}
  ~ServiceRefOwner() {
    if (*reference_ != nullptr) DNSServiceRefDeallocate(*reference_);
    *reference_ = nullptr;
  }
  ServiceRefOwner(const ServiceRefOwner&) = delete;
  ServiceRefOwner& operator=(const ServiceRefOwner&) = delete;

 private:
  DNSServiceRef* reference_;
};

}  // namespace zdp
