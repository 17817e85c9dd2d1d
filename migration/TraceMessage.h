// The trace levels of the migration tool's code and the one-line helpers over qyTracer.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace migration {

constexpr uint32_t kTraceEntry = 0x10;   // function entry
constexpr uint32_t kTraceDetail = 0x20;  // detail
constexpr uint32_t kTraceError = 0x02;   // errors

// Whether the detail bit of the trace mask is set.
bool IsTraceDetailEnabled() noexcept;
// Traces the text (with context) when that bit of the trace mask is set; the text is built only by
// callers that checked the bit, or is cheap.
void TraceMessage(const char* text, uint32_t maskBit) noexcept;
void TraceMessage(const zel::NarrowString& text, uint32_t maskBit) noexcept;

}  // namespace migration
}  // namespace vq
