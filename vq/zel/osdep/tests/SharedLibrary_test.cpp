// Loading, symbol lookup, copies and unloading of a real shared library built for the tests.
#include "vq/zel/osdep/SharedLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/tests/PathTestSupport.h"
#include "vq/zel/tests/ScopedLocale.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

using testing::W;

// Built into the test as a narrow literal. The tests widen it with W before giving it to
// SharedLibrary, while ModuleMapped passes it to dlopen unchanged, so both must name the same
// file.
const char* const kModule = VQ_TEST_FACTORY_MODULE;

std::wstring S(const WideString& w) { return std::wstring(w.Data(), w.Length()); }

// Looks the symbol up with 0 as second argument, which makes a failed lookup throw, so the pointer
// is called without a null check.
int CallAnswer(const SharedLibrary& library) {
  auto answer = reinterpret_cast<int (*)()>(library.GetSymbolNarrow("vqtest_answer", 0));
  return answer();
}

// Whether the dynamic loader still has the module mapped.
bool ModuleMapped() {
  // RTLD_NOLOAD yields a handle only if the module is already loaded. That handle counts as a
  // reference, so it has to be closed again or the probe itself would keep the module mapped.
  void* handle = dlopen(kModule, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Only the last path component is decorated: "/opt/x/codec" becomes "/opt/x/libcodec.so". Names
// that already contain ".so", an empty name and a path ending in a slash come back unchanged.
TEST(SharedLibraryTest, DecorateLibraryName) {
  const struct {
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"registry", L"libregistry.so"}, {L"/opt/x/codec", L"/opt/x/libcodec.so"},
      {L"libfoo.so.1", L"libfoo.so.1"}, {L"/usr/lib/libbar.so", L"/usr/lib/libbar.so"},
      {L"", L""},                       {L"/opt/dir/", L"/opt/dir/"},
      {L"m", L"libm.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(DecorateLibraryName(c.name)), c.expected) << c.name;
  EXPECT_EQ(S(SharedLibrary(W("m")).GetPath()), L"libm.so");
  EXPECT_EQ(S(SharedLibrary("/lib/libc.so.6").GetPath()), L"/lib/libc.so.6");
}

TEST(SharedLibraryTest, LoadsAndResolves) {
  SharedLibrary library(W(kModule));
  ASSERT_TRUE(library.IsLoaded()) << kModule;
  EXPECT_NE(library.GetHandle(), nullptr);
  EXPECT_EQ(CallAnswer(library), 42);
  EXPECT_NE(library.GetSymbol(W("vqtest_answer"), 0), nullptr);
  EXPECT_EQ(library.GetSymbolNarrow("vqtest_missing", 1), nullptr);
  try {
    library.GetSymbolNarrow("vqtest_missing", 0);
    FAIL() << "a missing symbol must throw";
  } catch (const PosixError& e) {
    EXPECT_NE(std::string(e.what()).find("vqtest_missing"), std::string::npos) << e.what();
    // The dl functions report failure as text from dlerror, not through errno, so the exception
    // carries 0 as its system error.
    EXPECT_EQ(e.GetOSError(), 0);
  }
}

TEST(SharedLibraryTest, FailedLoadReportsTheLoadersMessage) {
  SharedLibrary library("/nonexistent/dir/libnothing.so");
  EXPECT_FALSE(library.IsLoaded());
  dlerror();  // whatever the loader said is gone by now; the object kept its own copy
  EXPECT_EQ(library.GetSymbolNarrow("anything", 1), nullptr);
  try {
    library.GetSymbolNarrow("anything", 0);
    FAIL() << "a lookup in a library that did not load must throw";
  } catch (const PosixError& e) {
    // The text names the library that failed to load, not the symbol asked for.
    EXPECT_NE(std::string(e.what()).find("libnothing.so"), std::string::npos) << e.what();
  }
  SharedLibrary empty;
  EXPECT_THROW(empty.GetSymbolNarrow("anything", 0), PosixError);
}

TEST(SharedLibraryTest, UnconvertibleNamesAreRefused) {
  ScopedLocale c("C");
  SharedLibrary library(WideString(L"/tmp/lib\u00E9.so"));
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_THROW(library.GetSymbolNarrow("x", 0), PosixError);
  SharedLibrary loaded(W(kModule));
  ASSERT_TRUE(loaded.IsLoaded());
  EXPECT_EQ(loaded.GetSymbol(WideString(L"vqtest_answ\u00E9r"), 1), nullptr);
  EXPECT_THROW(loaded.GetSymbol(WideString(L"vqtest_answ\u00E9r"), 0), exception::UnableToConvert);
}

TEST(SharedLibraryTest, CopiesHoldTheirOwnReference) {
  SharedLibrary original(W(kModule));
  ASSERT_TRUE(original.IsLoaded());
  SharedLibrary copy(original);
  EXPECT_TRUE(copy.IsLoaded());
  EXPECT_EQ(original.Unload(), 0);
  EXPECT_FALSE(original.IsLoaded());
  EXPECT_EQ(CallAnswer(copy), 42);  // still mapped for the copy
  // Unload keeps the path, so the same object can load again.
  EXPECT_TRUE(original.Load());

  SharedLibrary assigned;
  assigned = copy;
  EXPECT_TRUE(assigned.IsLoaded());
  EXPECT_EQ(S(assigned.GetPath()), S(copy.GetPath()));
  SharedLibrary notLoaded;
  // Assigning an unloaded object drops the reference that assigned held, and copy must still work
  // afterwards.
  assigned = notLoaded;
  EXPECT_FALSE(assigned.IsLoaded());
  EXPECT_EQ(CallAnswer(copy), 42);
}

TEST(SharedLibraryTest, LoadFrom) {
  SharedLibrary withPath(W(kModule));
  EXPECT_THROW(withPath.LoadFrom(W("other")), exception::InvalidOperation);
  SharedLibrary empty;
  // LoadFrom decorates the name as well, so the file name vqtest_factory turns into
  // libvqtest_factory.so, and the result must equal kModule.
  EXPECT_TRUE(empty.LoadFrom(W(std::string(VQ_TEST_FACTORY_MODULE_DIR) + "/vqtest_factory")));
  EXPECT_EQ(S(empty.GetPath()), S(W(kModule)));
  EXPECT_EQ(CallAnswer(empty), 42);
}

// The order matters: the false case leaves the module mapped, so running it first would make the
// check for the true case fail. The first check also needs every earlier holder in this process to
// have released its reference.
TEST(SharedLibraryTest, UnloadOnDestructionFlag) {
  { SharedLibrary library(W(kModule), true); }
  EXPECT_FALSE(ModuleMapped());
  { SharedLibrary library(W(kModule), false); }
  EXPECT_TRUE(ModuleMapped());  // stays for the rest of the process
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
