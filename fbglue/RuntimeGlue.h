// The run-time glue: how a library of the programming environment finds the run-time module that
// serves the calling thread and binds each run-time function by name on its first use.
//
// Every run-time function a library calls is a thunk under the function's own name (GlueThunks.h,
// generated per library from its import table by fb_add_glued_module). The slotted thunk calls
// ResolveRuntimeImport on every call and jumps to the result; the single-slot thunk resolves once.
// A library carries one copy of the glue's state; nothing of it runs at load or unload.
//
// Using it: a library lists the run-time functions it calls in an import table, builds with
// fb_add_glued_module (FbGlue.cmake) and calls the functions as declared in RuntimeFunctions.h. It
// needs nothing from this header, which is the glue's inside, for its sources and tests.
//
// Finding the module (first match wins): the calling thread's value in the TLS slot given with
// SetFBRTTLSIndex (slotted form only); the module given with SetFBRTModule; the process executable
// when it exports "gFBRTVersion" or "AZNewHandle"; the loaded "fbrt.dll"; the loaded "fbffrt.dll".
// The glue loads nothing itself.
//
// Slots: each record caches up to eight (module, image version stamp) resolutions. A slot is claimed
// when free, taken over by another module with the same stamp, restamped when its module comes back
// with another version, and reused once its module has been unloaded. When none fits, or the module
// does not export the name, the process ends with the "Fatal Error" box and exit code 1.
//
// Consistency (a mended fault): a slot's module, stamp and address are published as one unit. All
// changes of a slot happen under one lock of the library's glue and inside a per-slot sequence
// count; the lock-free fast path takes a slot's fields only from a snapshot whose count was even and
// unchanged around it. A thread can therefore never pair its own (module, stamp) with an address
// that was stored for another module, even when two instances of the same version share a slot.
//
// Module handles are pointer-width on this build, so the module compare-and-swap is pointer-width;
// the stamp stays 32 bits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "windows.h"

#define FBGLUE_EXPORT __attribute__((visibility("default")))

namespace fbglue {

constexpr int kImportSlots = 8;
constexpr size_t kImportNameBytes = 32;  // a multiple of 4; the name is zero-filled to it
constexpr size_t kModulePathBytes = 261;

struct ImportSlot {
  std::atomic<uint32_t> sequence;  // odd while the slot is being changed
  std::atomic<uint32_t> stamp;     // 0: free
  std::atomic<uintptr_t> module;   // 0: never used
  std::atomic<uintptr_t> address;  // may be 0: the name is not exported
};

// One per bound function, statically zero-initialised, never freed.
struct RuntimeImportRecord {
  ImportSlot slots[kImportSlots];
  char name[kImportNameBytes];
};

// The older form, one cached address per function.
struct SingleSlotImportRecord {
  std::atomic<uintptr_t> address;  // 0 until resolved
  char name[kImportNameBytes];
};

// Process-wide state of this library's glue.
extern std::atomic<int32_t> gRuntimeTlsIndex;  // -1: no index
extern std::atomic<HMODULE> gRuntimeModule;
extern char gModulePathBuffer[kModulePathBytes];  // output of the loaded-module test, never read

// useTls is false for the single-slot form, which has no TLS step.
HMODULE FindRuntimeModule(bool useTls);

// The 32-bit word at NT headers + 0x44: major image version (low half), minor (high half).
uint32_t GetModuleImageVersion(HMODULE module);

// True when *word held expected and now holds desired; one locked compare-exchange.
bool CompareAndSwapInt32(std::atomic<uint32_t>* word, uint32_t desired, uint32_t expected);

// The cached or newly resolved address of the record's name for (module, stamp); 0 when no slot fits
// or the name is not exported. May claim, take over or restamp a slot.
uintptr_t FindImportSlot(RuntimeImportRecord* record, HMODULE module, uint32_t stamp);

// Never returns 0: ends the process with the fatal box instead.
uintptr_t ResolveRuntimeImport(RuntimeImportRecord* record);
uintptr_t ResolveSingleSlotImport(SingleSlotImportRecord* record);

// MessageBoxA(no owner, text, "Fatal Error", MB_TASKMODAL | MB_ICONERROR), then ExitProcess(1).
[[noreturn]] void FatalError(const char* text);

}  // namespace fbglue

// The glue's exports. SetFBRTModule and SetFBRTTLSIndex store their argument and then call their
// hook; the hooks do nothing (one shared body in libraries built with SHARED_HOOK). The single-slot
// form exports SetFBRTModule alone, which calls no hook.
extern "C" {
FBGLUE_EXPORT void SetFBRTModule(HMODULE module);
FBGLUE_EXPORT void SetFBRTTLSIndex(int32_t index);
FBGLUE_EXPORT void SetFBRTModuleHook(HMODULE module);
FBGLUE_EXPORT void SetFBRTTLSIndexHook(int32_t index);
}
