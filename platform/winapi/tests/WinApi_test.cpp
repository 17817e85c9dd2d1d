#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "winapi_sim.h"
#include "windows.h"

namespace {

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// 03 00 07 00 gives 0x00070003.
uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class WinApiTest : public ::testing::Test {
 protected:
  void SetUp() override { winapi_sim::Reset(); }
  void TearDown() override { winapi_sim::Reset(); }
};

// Serves as an export target; the tests compare its address and do not read its value.
int gExportedWord = 5;

TEST_F(WinApiTest, Module_HeadersCarryTheImageVersionWhereWindowsKeepsIt) {
  winapi_sim::ModuleSpec spec;
  spec.name = "Fbrt.DLL";
  spec.majorVersion = 3;
  spec.minorVersion = 7;
  HMODULE module = winapi_sim::LoadModule(spec);
  const uint8_t* image = reinterpret_cast<const uint8_t*>(module);
  EXPECT_EQ(0, std::memcmp(image, "MZ", 2));
  // The word at 0x3C holds the offset of the PE signature. The image version lies 0x44 past it: 4
  // signature bytes, 20 of file header, then 44 into the optional header, with major in the low
  // half and minor in the high half.
  uint32_t nt = LoadLE32(image + 0x3C);
  EXPECT_EQ(0, std::memcmp(image + nt, "PE\0\0", 4));
  EXPECT_EQ(3u | (7u << 16), LoadLE32(image + nt + 0x44));

  // The image is patched in place, so the pointer and offset taken above still apply.
  winapi_sim::SetImageVersion(module, 4, 0);
  EXPECT_EQ(4u, LoadLE32(image + nt + 0x44));
}

TEST_F(WinApiTest, Module_FoundByNameWithoutCaseAndForgottenWhenUnloaded) {
  winapi_sim::ModuleSpec spec;
  spec.name = "Fbrt.DLL";
  spec.path = "C:\\rt\\Fbrt.DLL";
  spec.exports = {{"gWord", &gExportedWord}};
  HMODULE module = winapi_sim::LoadModule(spec);

  EXPECT_EQ(module, GetModuleHandleA("fbrt.dll"));
  EXPECT_EQ(nullptr, GetModuleHandleA("fbffrt.dll"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(&gExportedWord), GetProcAddress(module, "gWord"));
  EXPECT_EQ(nullptr, GetProcAddress(module, "gOther"));
  // The failed lookup of gOther counts as well.
  EXPECT_EQ(2u, winapi_sim::GetProcAddressCalls(module));

  char path[MAX_PATH + 1];
  EXPECT_EQ(spec.path.size(), GetModuleFileNameA(module, path, sizeof path));
  EXPECT_EQ(spec.path, path);
  // Five bytes hold four characters and the terminator. A return value equal to the buffer size is
  // how the caller learns that the path was cut.
  char small[5];
  EXPECT_EQ(sizeof small, GetModuleFileNameA(module, small, sizeof small));
  EXPECT_STREQ("C:\\r", small);

  ASSERT_TRUE(winapi_sim::UnloadModule(module));
  EXPECT_FALSE(winapi_sim::UnloadModule(module));
  EXPECT_EQ(nullptr, GetModuleHandleA("fbrt.dll"));
  EXPECT_EQ(nullptr, GetProcAddress(module, "gWord"));
  EXPECT_EQ(0u, GetModuleFileNameA(module, path, sizeof path));
  EXPECT_NE(module, winapi_sim::LoadModule(spec));  // a later module never gets the old handle
}

TEST_F(WinApiTest, Executable_IsTheNullNameAndExportsWhatTheTestGives) {
  HMODULE exe = GetModuleHandleA(nullptr);
  ASSERT_NE(nullptr, exe);
  EXPECT_EQ(winapi_sim::ExecutableModule(), exe);
  EXPECT_EQ(nullptr, GetProcAddress(exe, "gWord"));
  winapi_sim::SetExecutableExports({{"gWord", &gExportedWord}});
  EXPECT_EQ(reinterpret_cast<FARPROC>(&gExportedWord), GetProcAddress(exe, "gWord"));

  char path[MAX_PATH + 1];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  EXPECT_NE(nullptr, std::strstr(path, "WinApi_test"));
  EXPECT_FALSE(winapi_sim::UnloadModule(exe));
}

TEST_F(WinApiTest, Tls_EachThreadHasItsOwnValue) {
  DWORD index = TlsAlloc();
  ASSERT_NE(TLS_OUT_OF_INDEXES, index);
  int mine = 1;
  int theirs = 2;
  ASSERT_TRUE(TlsSetValue(index, &mine));
  // Starts non-null, so the null expected later must come from the new thread's own read.
  void* seenBefore = &mine;
  void* seenAfter = nullptr;
  std::thread other([&] {
    seenBefore = TlsGetValue(index);
    TlsSetValue(index, &theirs);
    seenAfter = TlsGetValue(index);
  });
  // The locals written by the thread may be read only after the join.
  other.join();
  EXPECT_EQ(nullptr, seenBefore);
  EXPECT_EQ(&theirs, seenAfter);
  EXPECT_EQ(&mine, TlsGetValue(index));
  EXPECT_NE(index, TlsAlloc());
  EXPECT_EQ(nullptr, TlsGetValue(TLS_MINIMUM_AVAILABLE));
  EXPECT_FALSE(TlsSetValue(TLS_MINIMUM_AVAILABLE, &mine));
}

TEST_F(WinApiTest, MessageBox_RecordsAndPrintsThenReturns) {
  testing::internal::CaptureStderr();
  // The two flags are 0x2000 and 0x10, which gives the 0x2010 expected in the printed line and the
  // record.
  EXPECT_EQ(IDOK, MessageBoxA(nullptr, "text", "Caption", MB_TASKMODAL | MB_ICONERROR));
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, printed.find("[Caption] (0x2010): text"));
  auto boxes = winapi_sim::MessageBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("text", boxes[0].text);
  EXPECT_EQ("Caption", boxes[0].caption);
  EXPECT_EQ(0x2010u, boxes[0].type);
}

TEST_F(WinApiTest, ExitProcess_FlushesStreamsAndExitsWithTheCode) {
  char path[] = "/tmp/winapi_exitXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The statement runs in a child process, so ExitProcess ends only that child. The file is left
  // unclosed there, and its text reaches the disk only if the exit flushes the streams.
  EXPECT_EXIT(
      {
        FILE* f = std::fopen(path, "w");
        std::fputs("buffered", f);
        ExitProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ("buffered", text.str());
  std::remove(path);
}

}  // namespace
