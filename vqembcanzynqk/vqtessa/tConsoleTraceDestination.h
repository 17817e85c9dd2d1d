// The console destination: prints finished trace lines through vqtrc into the kernel log. One static
// instance, built by the module's start-up list.
#pragma once

#include "vqembcanzynqk/vqtessa/iTraceDestination.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tConsoleTraceDestination : public iTraceDestination {
 public:
  ~tConsoleTraceDestination() override {}
  void writeText(const char* text) override;
  void writeTextBounded(const char* text, u32 maximum) override;
  void flush() override {}
  void getOptionText(char* buffer, u32 size, u32* needed) override;
  bool activate() override { return true; }
  void deactivate() override {}
  const char* getName() override { return "vqtrc_printf"; }

  // Valid between the static start-up and the tear-down.
  static tConsoleTraceDestination& getInstance();
};

// Start-up list entry: places the instance and registers its destructor.
void initializeConsoleTraceDestination();

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
