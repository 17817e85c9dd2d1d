/*
 * Defines the shared lists and steps one world's motor controllers.
 */
#include "physics/ObjectLists.h"

namespace fbode {

ObjectList<StepSensor> gStepSensors;
ObjectList<CollideSensor> gCollideSensors;
ObjectList<MotorController> gMotorControllers;
ObjectList<Spring> gSprings;
ObjectList<Conveyor> gConveyors;

void StepMotorControllers(uint32_t world, float step) {
  // AfterStep must not add or remove controllers, which would invalidate this loop.
  for (MotorController* controller : gMotorControllers.Items()) {
    if (controller->World() == world) controller->AfterStep(step);
  }
}

}  // namespace fbode
