// What lets a world step again, without leaking, after an ODE error unwound through its step.
//
// The library's handler of ODE's messages must not return into ODE (ODE ends the process then), so
// an error inside dWorldStep throws through the step (physics/OdeErrors.h). With ODE's built-in
// step support that unwinding lost the jobs in flight and the step's memory arena (some 64 kB per
// error), and left the jobs queued, so that destroying the world afterwards tripped ODE's own
// assertion. So every world the library creates steps with:
// - a threading implementation of the library's own, which runs the step's jobs on the stepping
//   thread, as the built-in one does, from job records the library owns;
// - a step memory manager that notes which world each arena block serves.
// After a step that threw, RecoverFailedStep recycles the jobs left, has ODE drop the world's
// working memory and frees the blocks of that world that ODE no longer knew about.
//
// Single-threaded: used only under the ODE lock.
#pragma once

#include <ode/ode.h>

namespace fbode {

// Makes w step with the library's threading and memory manager. Call under the ODE lock.
void PrepareWorldForSteps(dWorldID w);

// Marks the step of w in progress for its scope, so that the arena blocks it allocates are noted
// as w's.
class StepInProgress {
 public:
  explicit StepInProgress(dWorldID w);
  ~StepInProgress();
  StepInProgress(const StepInProgress&) = delete;
  StepInProgress& operator=(const StepInProgress&) = delete;
};

// After a step of w threw: see above. Call under the ODE lock.
void RecoverFailedStep(dWorldID w);

}  // namespace fbode
