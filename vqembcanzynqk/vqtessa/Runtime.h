// What a C++ run time would provide and a kernel module lacks, supplied by the framework: the fatal
// stop and the traps that end in it, and the building and tearing down of the module's static
// objects.
//
// Static objects are never built by constructors the run time calls: each is built by an initialiser
// in the module's start-up list, which places the object in its static storage and registers its
// destructor. The same code therefore runs in a kernel and in a user-space test.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {

// Where a fatal stop was raised from.
struct tSourceLocation {
  const char* file;
  u32 line;
  const char* newline;  // "\n"
};

// Ends in the layer's halt with the component "vqembcanzynqk"; never returns. Without a location it
// names vqtrc's own source and line 341; without a text it says "halt".
[[noreturn]] void fatalStop(const tSourceLocation* where, const char* text);

// What a call of a pure virtual operation runs: a report, then the fatal stop.
[[noreturn]] void pureCallTrap();
// What the two unwinding personality routines and raise run: nothing may unwind in a kernel.
[[noreturn]] void unwindPersonalityTrap0();
[[noreturn]] void unwindPersonalityTrap1();
[[noreturn]] void raiseTrap();

// The module object the driver record carries.
nVQHOSK_tModule thisModule();

typedef void (*tStaticInitializer)();
typedef void (*tStaticDestructor)(void* object);

// The module's start-up list (defined by the module).
extern const tStaticInitializer kModuleStaticInitializers[];
extern const u32 kModuleStaticInitializerCount;

// Counts the call; the first runs the module's initialisers from the last to the first.
void staticStartup();
// Counts down; when the count reaches 0 every registered destructor runs, newest first.
void staticTeardown();
// The same two for a given list (the module's list is one such).
void staticStartup(const tStaticInitializer* list, u32 count);
u32 staticStartupCount();
// Queues `function(object)` for the tear-down: 0, or -1 when the record cannot be allocated.
i32 registerDestructor(void* object, tStaticDestructor function);

}  // namespace nVQEMBCANZYNQK000
