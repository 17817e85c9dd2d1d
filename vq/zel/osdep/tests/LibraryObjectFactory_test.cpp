// The library-object factory and LibraryObject against real factory functions in a shared library
// built for the tests.
#include "vq/zel/osdep/LibraryObjectFactory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "vq/zel/osdep/LibraryObject.h"
#include "vq/zel/osdep/SharedLibrary.h"
#include "vq/zel/osdep/tests/modules/TestInterface.h"

namespace vq {
namespace zel {
namespace {

using osdep::SharedLibrary;
using vqtest::TestInterface;

// GetInterface(unsigned long, StatusChain&) in namespace vqtest, as the Itanium ABI names it.
const wchar_t kMangledFactory[] = L"_ZN6vqtest12GetInterfaceEmRN2vq3zel11StatusChainE";

int LiveObjects(const SharedLibrary& library) {
  return reinterpret_cast<int (*)()>(library.GetSymbolNarrow("vqtest_live_objects", 0))();
}

class LibraryObjectFactoryTest : public ::testing::Test {
 protected:
  SharedLibrary library_{WideString(VQ_TEST_FACTORY_MODULE)};
  StatusChain status_;
};

TEST_F(LibraryObjectFactoryTest, ConstructorResetsTheStatus) {
  status_.SetCode(3);
  status_.CreateMessage(L"old");
  status_.PushSelf();
  LibraryObjectFactory factory(2, status_, WideString(kMangledFactory));
  EXPECT_EQ(status_.GetCode(), StatusChain::kNotSet);
  EXPECT_EQ(status_.GetMessage(), nullptr);
  EXPECT_EQ(status_.GetNested(), nullptr);
}

TEST_F(LibraryObjectFactoryTest, CreatesAnObjectHoldingOneReference) {
  ASSERT_TRUE(library_.IsLoaded());
  LibraryObjectFactory factory(2, status_, WideString(kMangledFactory));
  InterfaceRef<TestInterface> object = factory.Create<TestInterface>(library_);
  ASSERT_TRUE(object);
  EXPECT_EQ(status_.GetCode(), 0);
  EXPECT_EQ(object->Version(), 2u);
  EXPECT_EQ(LiveObjects(library_), 1);
  {
    InterfaceRef<TestInterface> second(object);  // a second reference
    object.Reset();
    EXPECT_EQ(LiveObjects(library_), 1);
  }
  EXPECT_EQ(LiveObjects(library_), 0);  // exactly one reference was the caller's
}

TEST_F(LibraryObjectFactoryTest, MissingSymbolGivesNullAndItsCode) {
  LibraryObjectFactory factory(1, status_, WideString(L"no_such_factory"));
  status_.CreateMessage(L"left over");
  EXPECT_FALSE(factory.Create<TestInterface>(library_));
  EXPECT_EQ(status_.GetCode(), exception::code::kFactorySymbolNotFound);
  EXPECT_EQ(status_.GetMessage(), nullptr);

  SharedLibrary notLoaded("/nonexistent/libnothing.so");
  LibraryObjectFactory again(1, status_, WideString(kMangledFactory));
  EXPECT_FALSE(again.Create(notLoaded));
  EXPECT_EQ(status_.GetCode(), exception::code::kFactorySymbolNotFound);
}

TEST_F(LibraryObjectFactoryTest, NegativeStatusReleasesTheObject) {
  LibraryObjectFactory factory(1, status_, WideString(L"vqtest_factory_negative"));
  EXPECT_FALSE(factory.Create<TestInterface>(library_));
  EXPECT_EQ(status_.GetCode(), -7);
  EXPECT_EQ(LiveObjects(library_), 0);
}

// A factory that returns no object has failed, whatever status it left.
TEST_F(LibraryObjectFactoryTest, NullObjectIsAFailure) {
  LibraryObjectFactory factory(1, status_, WideString(L"vqtest_factory_null"));
  EXPECT_FALSE(factory.Create<TestInterface>(library_));
  EXPECT_EQ(status_.GetCode(), exception::code::kUnspecifiedFailure);
  EXPECT_LT(status_.GetCode(), 0);

  LibraryObjectFactory withError(1, status_, WideString(L"vqtest_factory_null_error"));
  EXPECT_FALSE(withError.Create<TestInterface>(library_));
  EXPECT_EQ(status_.GetCode(), -9);  // its own failure code stays
}

// The object is released while its library is still mapped: released after the unload, its
// release would run code that is gone.
TEST_F(LibraryObjectFactoryTest, LibraryObjectReleasesBeforeUnloading) {
  {
    SharedLibrary library{WideString(VQ_TEST_FACTORY_MODULE)};
    LibraryObjectFactory factory(5, status_, WideString(kMangledFactory));
    LibraryObject<TestInterface> held(library, factory.Create<TestInterface>(library));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Version(), 5u);
    library.Unload();
    library_.Unload();
    EXPECT_TRUE(held.Library().IsLoaded());
    EXPECT_EQ(held->Version(), 5u);  // the LibraryObject's own copy keeps the code mapped
  }
  void* handle = dlopen(VQ_TEST_FACTORY_MODULE, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(handle, nullptr);
  if (handle != nullptr) dlclose(handle);
}

}  // namespace
}  // namespace zel
}  // namespace vq
