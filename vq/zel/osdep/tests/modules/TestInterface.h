// The interface of the objects that the test module's factory functions create; the tests call it
// across the library boundary.
#pragma once

#include <cstdint>

#include "vq/zel/RefCountedThreadSafePolicy.h"
#include "vq/zel/StatusChain.h"

namespace vqtest {

class TestInterface : public vq::zel::RefCountedThreadSafePolicy {
 public:
  virtual uint32_t Version() const = 0;
};

// The factory under its C++ (mangled) name, as a library would export it.
TestInterface* GetInterface(unsigned long version, vq::zel::StatusChain& status);

}  // namespace vqtest

// Factory functions with other behaviours, and counters the tests read, under plain C names.
extern "C" {
vqtest::TestInterface* vqtest_factory_negative(unsigned long version, vq::zel::StatusChain& status);
vqtest::TestInterface* vqtest_factory_null(unsigned long version, vq::zel::StatusChain& status);
vqtest::TestInterface* vqtest_factory_null_error(unsigned long version,
                                                 vq::zel::StatusChain& status);
int vqtest_live_objects();
int vqtest_answer();
}
