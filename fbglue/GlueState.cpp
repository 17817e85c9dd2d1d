// State of one library's glue and the steps both glue forms share: finding the run-time module,
// reading its version stamp and the fatal error.
#include <cstdio>

#include "fbglue/RuntimeGlue.h"
#include "vq/zel/Flattening.h"

namespace fbglue {

// -1 stands for no index, since 0 is a valid one.
std::atomic<int32_t> gRuntimeTlsIndex{-1};
std::atomic<HMODULE> gRuntimeModule{nullptr};
char gModulePathBuffer[kModulePathBytes];

namespace {

constexpr size_t kNtHeadersOffsetField = 0x3C;
// 68 bytes into the NT headers: 4 for the signature, 20 for the file header and 44 into the
// optional header.
constexpr size_t kImageVersionField = 0x44;

bool ExecutableCarriesRuntime(HMODULE executable) {
  return GetProcAddress(executable, "gFBRTVersion") != nullptr ||
         GetProcAddress(executable, "AZNewHandle") != nullptr;
}

}  // namespace

// Sources are tried in a fixed order: the thread's module, the stored one, the executable, then
// the two libraries. GetModuleHandleA finds loaded modules without loading or adding a reference,
// so the result can be null.
HMODULE FindRuntimeModule(bool useTls) {
  if (useTls) {
    int32_t index = gRuntimeTlsIndex.load(std::memory_order_relaxed);
    if (index != -1) {
      HMODULE fromThread = static_cast<HMODULE>(TlsGetValue(static_cast<DWORD>(index)));
      if (fromThread != nullptr) return fromThread;
    }
  }
  HMODULE module = gRuntimeModule.load(std::memory_order_relaxed);
  if (module != nullptr) return module;
  HMODULE executable = GetModuleHandleA(nullptr);
  if (executable != nullptr && ExecutableCarriesRuntime(executable)) return executable;
  module = GetModuleHandleA("fbrt.dll");
  if (module != nullptr) return module;
  return GetModuleHandleA("fbffrt.dll");
}

// The module must be a mapped image. The major version is in the low 16 bits: 8.6 reads as
// 0x00060008.
uint32_t GetModuleImageVersion(HMODULE module) {
  using vq::zel::flattening::LoadU32;
  const uint8_t* image = reinterpret_cast<const uint8_t*>(module);
  uint32_t ntHeaders = LoadU32(image + kNtHeadersOffsetField);
  return LoadU32(image + ntHeaders + kImageVersionField);
}

// The new value comes before the expected one, the reverse of the standard call.
bool CompareAndSwapInt32(std::atomic<uint32_t>* word, uint32_t desired, uint32_t expected) {
  return word->compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
}

// Blocks until the box is closed, then ends the process.
void FatalError(const char* text) {
  MessageBoxA(nullptr, text, "Fatal Error", MB_TASKMODAL | MB_ICONERROR);
  ExitProcess(1);
}

}  // namespace fbglue
