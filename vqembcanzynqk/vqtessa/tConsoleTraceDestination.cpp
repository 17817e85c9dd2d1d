/*
 * Sends trace text to vqtrc_printf and manages the single console destination. The start-up entry
 * constructs it in static storage and queues its destructor; getInstance only returns that
 * storage, so the entry must have run first.
 */
#include "vqembcanzynqk/vqtessa/tConsoleTraceDestination.h"

#include "vqembcanzynqk/vqtessa/Runtime.h"
#include "vqembcanzynqk/vqtessa/Text.h"
#include "vqembcanzynqk/vqtessa/vqtrc.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {
namespace {

// Plain aligned bytes, so no constructor has to run before the start-up list does.
alignas(tConsoleTraceDestination) u8 sStorage[sizeof(tConsoleTraceDestination)];

void destroyInstance(void* object) {
  static_cast<tConsoleTraceDestination*>(object)->~tConsoleTraceDestination();
}

const char kOptionText[] = " --destination tessa";

}  // namespace

// Pure virtual, yet a body is required because every derived destructor calls it.
iTraceDestination::~iTraceDestination() {}
iTraceable::~iTraceable() {}

void tConsoleTraceDestination::writeText(const char* text) { vqtrc_printf("%s", text); }

void tConsoleTraceDestination::writeTextBounded(const char* text, u32 maximum) {
  char format[16] = "%.";
  // Builds the precision into the format: a maximum of 80 gives "%.80s".
  u32 n = 2 + unsignedToText(maximum, 10, format + 2, sizeof format - 3);
  format[n] = 's';
  format[n + 1] = '\0';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vqtrc_printf(format, text);
#pragma GCC diagnostic pop
}

void tConsoleTraceDestination::getOptionText(char* buffer, u32 size, u32* needed) {
  *needed = sizeof kOptionText;
  vqtrc_strlcpy(buffer, kOptionText, size);
}

tConsoleTraceDestination& tConsoleTraceDestination::getInstance() {
  return *reinterpret_cast<tConsoleTraceDestination*>(sStorage);
}

void initializeConsoleTraceDestination() {
  new (sStorage, kPlacement) tConsoleTraceDestination;
  registerDestructor(sStorage, destroyInstance);
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
