/*
 * Stops the driver on fatal conditions and runs the module's static objects through start-up and
 * tear-down. The traps print a report and end in fatalStop, which halts through the layer.
 * Start-up and tear-down share a nesting count and a linked list of destructor records:
 * initialisers push records with registerDestructor, and the last tear-down pops them.
 */
#include "vqembcanzynqk/vqtessa/Runtime.h"

#include "vqembcanzynqk/vqtessa/Allocator.h"
#include "vqembcanzynqk/vqtessa/vqtrc.h"

namespace nVQEMBCANZYNQK000 {
namespace {

// The source names the traps report (fixed texts, so reports do not depend on build paths).
const char kRuntimeSource[] = "Runtime.cpp";
const char kVqtrcSource[] = "vqtrc.cpp";
const char kComponent[] = "vqembcanzynqk";

struct tDestructorRecord {
  tDestructorRecord* next;
  tStaticDestructor function;
  void* object;
};

// Zero-initialised module state: no constructor runs for it.
u32 sStartupCount;
tDestructorRecord* sDestructors;

[[noreturn]] void assertTrap(u32 line, const char* message) {
  vqtrc_printf("[%s|%s|%d] !!ASSERT!!\n", kComponent, kRuntimeSource, static_cast<int>(line));
  vqtrc_printf("%s", message);
  const tSourceLocation where = {kRuntimeSource, line, "\n"};
  fatalStop(&where, "ASSERT");
}

}  // namespace

void fatalStop(const tSourceLocation* where, const char* text) {
  nVQHOSK250_halt(kComponent, where != nullptr ? where->file : kVqtrcSource,
                  where != nullptr ? where->line : 341, text != nullptr ? text : "halt");
}

void pureCallTrap() { assertTrap(348, "BUG: A call to a pure virtual function was made!\n"); }

void unwindPersonalityTrap0() {
  assertTrap(46, "__aeabi_unwind_cpp_pr0 called.  This shouldn't happen.\n");
}

void unwindPersonalityTrap1() {
  assertTrap(52, "__aeabi_unwind_cpp_pr1 called.  This shouldn't happen.\n");
}

void raiseTrap() { assertTrap(59, "raise called.  This shouldn't happen."); }

void staticStartup() { staticStartup(kModuleStaticInitializers, kModuleStaticInitializerCount); }

void staticStartup(const tStaticInitializer* list, u32 count) {
  // Only the call that finds the count at 0 builds the objects; later ones just raise it, and each
  // needs its own staticTeardown.
  if (sStartupCount++ != 0) return;
  // A list {A, B, C} runs C, B, A. If each registers one destructor, the tear-down then runs them
  // as A, B, C.
  for (u32 i = count; i > 0; --i) list[i - 1]();
}

void staticTeardown() {
  // The zero test comes first so that an unmatched call cannot wrap the unsigned count.
  if (sStartupCount == 0 || --sStartupCount != 0) return;
  while (sDestructors != nullptr) {
    tDestructorRecord* record = sDestructors;
    // The record is unlinked and freed before its function runs, so a destructor may register
    // another one: it becomes the new head and this loop runs it too.
    sDestructors = record->next;
    tStaticDestructor function = record->function;
    void* object = record->object;
    nVQTESSA000::freeMemory(record);
    function(object);
  }
}

u32 staticStartupCount() { return sStartupCount; }

i32 registerDestructor(void* object, tStaticDestructor function) {
  auto* record = static_cast<tDestructorRecord*>(nVQTESSA000::globalAllocate(sizeof(tDestructorRecord)));
  if (record == nullptr) return -1;
  record->next = sDestructors;
  record->function = function;
  record->object = object;
  sDestructors = record;
  return 0;
}

}  // namespace nVQEMBCANZYNQK000
