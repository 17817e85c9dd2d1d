// Where the trace facility's finished lines go, and what an object needs to trace itself.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tTrace;

class iTraceDestination {
 public:
  virtual ~iTraceDestination() = 0;
  virtual void writeText(const char* text) = 0;
  virtual void writeTextBounded(const char* text, u32 maximum) = 0;
  virtual void flush() = 0;
  // Copies the destination's option text as far as it fits (NUL-terminated); `needed` gets its full
  // size including the NUL.
  virtual void getOptionText(char* buffer, u32 size, u32* needed) = 0;
  virtual bool activate() = 0;
  virtual void deactivate() = 0;
  virtual const char* getName() = 0;
};

class iTraceable {
 public:
  virtual ~iTraceable() = 0;
  virtual void trace(tTrace& trace) = 0;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
