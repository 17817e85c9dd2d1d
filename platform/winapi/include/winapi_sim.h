// Test controls of the Windows-API stand-in (windows.h).
//
// Tests load modules into the registry with an image version and an export table, unload them, change
// their image version in place (the same handle coming back with another version), set the exports of
// the process executable, and read what the stand-in recorded: GetProcAddress calls per module and
// the message boxes shown. Everything here is thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "windows.h"

namespace winapi_sim {

// Export name and address (a function or a data word).
using ExportTable = std::vector<std::pair<std::string, void*>>;

struct ModuleSpec {
  std::string name;  // base name such as "fbrt.dll"; GetModuleHandleA finds it by this name
  std::string path;  // what GetModuleFileNameA reports; empty: the name itself
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
  ExportTable exports;
};

// Registers a module as if the process had loaded it; a fresh image (and so a fresh handle) each time.
HMODULE LoadModule(const ModuleSpec& spec);

// Unloads a loaded module: GetModuleHandleA, GetProcAddress and GetModuleFileNameA no longer know it.
// Its image stays, so no later module gets the same handle. False for an unknown or unloaded module
// and for the executable.
bool UnloadModule(HMODULE module);

// Rewrites the image version words of a module's NT headers (the executable's included).
void SetImageVersion(HMODULE module, uint16_t majorVersion, uint16_t minorVersion);

// The process executable's module (what GetModuleHandleA(nullptr) returns).
HMODULE ExecutableModule();

// Replaces the executable's export table (empty by default).
void SetExecutableExports(const ExportTable& exports);

// GetProcAddress calls that named this module so far (found or not).
uint64_t GetProcAddressCalls(HMODULE module);

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  UINT type = 0;
};

// Message boxes shown so far, oldest first.
std::vector<MessageBoxRecord> MessageBoxes();

// Unloads every module the tests loaded, clears the executable's exports, the recorded boxes and the
// counters. TLS indexes stay allocated.
void Reset();

}  // namespace winapi_sim
