// Shared internals of the kernel part of the Windows-API stand-in: injected failures and the
// pieces that winapi_sim::ResetKernel clears.
#pragma once

#include "winapi_sim_kernel.h"

namespace winapi_kernel {

// Consumes one injected failure of the call when one is due: sets the last error to the injected
// error and returns true. Lock-free while nothing is injected.
bool FailInjected(winapi_sim::Call call);

void ResetInjections();
void ResetClock();
void ResetMessages();
void ResetDebugger();

}  // namespace winapi_kernel
