#include "DaemonComponents.h"

#include <atomic>

namespace {
std::atomic<bool> gServing{false};
}  // namespace

void StartNetCommRPCServer() { gServing = true; }

bool IsNetCommRPCServerRunning() { return gServing; }

void StopNetCommRPCServer() { gServing = false; }

void DeleteNetCommRPCServer() {}
