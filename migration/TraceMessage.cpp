/*
 * Passes a text on to qyTracer when the trace mask has the given bit; Trace is called with a blank
 * category and with context.
 */
#include "migration/TraceMessage.h"

#include "migration/qyTracer.h"

namespace vq {
namespace migration {

bool IsTraceDetailEnabled() noexcept { return (qyTracer::gs_traceMask & kTraceDetail) != 0; }

void TraceMessage(const char* text, uint32_t maskBit) noexcept {
  if ((qyTracer::gs_traceMask & maskBit) != 0) qyTracer::Trace(' ', text, true);
}

void TraceMessage(const zel::NarrowString& text, uint32_t maskBit) noexcept {
  TraceMessage(text.Data(), maskBit);
}

}  // namespace migration
}  // namespace vq
