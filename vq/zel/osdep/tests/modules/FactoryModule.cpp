// A shared library with factory functions, built for the SharedLibrary and LibraryObjectFactory
// tests.
#include <atomic>

#include "vq/zel/osdep/tests/modules/TestInterface.h"

namespace {

// Constructed minus destroyed objects. It lives in the library, so a test reads it through
// vqtest_live_objects to see whether an object was leaked.
std::atomic<int> gLive{0};

class TestObject : public vqtest::TestInterface {
 public:
  // Keeps only the low 32 bits of the version: where unsigned long has 64 bits, 0x100000001 reads
  // back as 1.
  explicit TestObject(unsigned long version) : version_(static_cast<uint32_t>(version)) { ++gLive; }
  ~TestObject() override { --gLive; }
  uint32_t Version() const override { return version_; }

 private:
  uint32_t version_;
};

}  // namespace

namespace vqtest {

TestInterface* GetInterface(unsigned long version, vq::zel::StatusChain& status) {
  status.SetCode(0);
  return new TestObject(version);
}

}  // namespace vqtest

extern "C" {

vqtest::TestInterface* vqtest_factory_negative(unsigned long version,
                                               vq::zel::StatusChain& status) {
  // The error code comes together with a live object, so a caller that drops the pointer on seeing
  // the code leaves gLive raised.
  status.SetCode(-7);
  return new TestObject(version);
}

vqtest::TestInterface* vqtest_factory_null(unsigned long, vq::zel::StatusChain& status) {
  status.SetCode(0);
  return nullptr;
}

vqtest::TestInterface* vqtest_factory_null_error(unsigned long, vq::zel::StatusChain& status) {
  // Null with an error code, whereas vqtest_factory_null pairs null with code 0.
  status.SetCode(-9);
  return nullptr;
}

int vqtest_live_objects() { return gLive.load(); }

int vqtest_answer() { return 42; }
}
