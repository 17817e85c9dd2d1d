// Thunk definitions, included by the thunk source that fb_add_glued_module generates from a
// library's import table: one FBGLUE_SLOTTED_THUNK(name) or FBGLUE_SINGLE_SLOT_THUNK(name) line per
// run-time function the library binds. A name without an FBRT_SIGNATURE_<name> in
// RuntimeFunctions.h does not compile.
//
// A thunk is a hidden function with the run-time function's exact prototype: it takes the address
// from the resolver and calls it with its own arguments, which the compiler turns into a tail jump,
// so the run-time function returns straight to the library's code with the caller's arguments and
// result untouched.
#pragma once

#include "fbglue/RuntimeFunctions.h"
#include "fbglue/RuntimeGlue.h"

#define FBGLUE_DEFINE_SLOTTED_THUNK_(result, name, parameters, arguments)                       \
  static_assert(sizeof(#name) <= ::fbglue::kImportNameBytes, "run-time function name too long"); \
  static ::fbglue::RuntimeImportRecord fbglueRecord_##name = {{}, #name};                        \
  extern "C" FBRT_IMPORT result name parameters {                                              \
    using Function = result(*) parameters;                                                      \
    return reinterpret_cast<Function>(::fbglue::ResolveRuntimeImport(&fbglueRecord_##name))     \
        arguments;                                                                              \
  }

#define FBGLUE_DEFINE_SINGLE_SLOT_THUNK_(result, name, parameters, arguments)                   \
  static_assert(sizeof(#name) <= ::fbglue::kImportNameBytes, "run-time function name too long"); \
  static ::fbglue::SingleSlotImportRecord fbglueRecord_##name = {{0}, #name};                    \
  extern "C" FBRT_IMPORT result name parameters {                                              \
    using Function = result(*) parameters;                                                      \
    uintptr_t address = fbglueRecord_##name.address.load(std::memory_order_relaxed);            \
    if (address == 0) address = ::fbglue::ResolveSingleSlotImport(&fbglueRecord_##name);        \
    return reinterpret_cast<Function>(address) arguments;                                       \
  }

#define FBGLUE_SLOTTED_THUNK(name) FBRT_SIGNATURE_##name(FBGLUE_DEFINE_SLOTTED_THUNK_)
#define FBGLUE_SINGLE_SLOT_THUNK(name) FBRT_SIGNATURE_##name(FBGLUE_DEFINE_SINGLE_SLOT_THUNK_)
