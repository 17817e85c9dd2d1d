#include "physics/WorldStep.h"

#include <ode/ode.h>

#include "physics/HandleRegistry.h"
#include "physics/ObjectLists.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/OdeSide.h"
#include "physics/Status.h"
#include "physics/StepRecovery.h"

namespace fbode {

int32_t StepWorld(uint32_t world, float step, bool quick) {
  return Guarded([&] {
    {
      OdeLock lock;
      dWorldID w = static_cast<dWorldID>(Registry().Find(world, Kind::World));
      if (w == nullptr) return kNullArgument;
      for (Spring* spring : gSprings.Items()) spring->PreStep(step);
      try {
        StepInProgress stepping(w);
        if (quick) {
          dWorldQuickStep(w, step);
        } else {
          dWorldStep(w, step);
        }
      } catch (...) {
        // An ODE error unwound through the step (physics/StepRecovery.h).
        RecoverFailedStep(w);
        throw;
      }
      side::WorldAddTime(w, step);
      for (StepSensor* sensor : gStepSensors.Items()) {
        if (sensor->World() == world) sensor->ReadStep(step);
      }
      // The controllers' commands act in the next step: running them before the sensors store what
      // they read changes no reading.
      StepMotorControllers(world, step);
    }
    for (StepSensor* sensor : gStepSensors.Items()) {
      if (sensor->World() == world) sensor->OnWorldStep(step);
    }
    return OdeStatus();
  });
}

}  // namespace fbode
