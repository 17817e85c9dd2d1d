// The library's five object lists, and what the world step and the collision pass need of the
// objects in them.
//
// Each list holds pointers in the order of creation; removing an entry keeps the order of the rest.
// The lists have no lock: the environment serialises the create, destroy, step and collision
// exports of the library (the sensors' sampling threads never touch the lists).
//
// The objects hold the ids of the worlds, spaces, bodies and joints they refer to, never ODE
// pointers, and look them up under the ODE lock; a failed lookup reads as a zero handle.
#pragma once

#include <ode/ode.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fbode {

// A sensor updated after every step of its world, in two parts: ReadStep runs right after ODE's step
// under the ODE lock and reads what the sensor needs of ODE (it takes no other lock); OnWorldStep
// runs once the ODE lock is released and stores the reading, under the sensor's data lock where
// needed. Both run on the stepping thread.
class StepSensor {
 public:
  virtual ~StepSensor() = default;
  virtual uint32_t World() const = 0;
  virtual void ReadStep(double /*step*/) {}
  virtual void OnWorldStep(double step) = 0;
};

// A sensor fed by the collision pass over its space. The pass holds its data lock from before the
// reset to after the last contact; ResetContacts and OnContact run under it (and OnContact under the
// ODE lock too, inside ODE's collision callback: it must take no other lock).
class CollideSensor {
 public:
  virtual ~CollideSensor() = default;
  virtual uint32_t Space() const = 0;
  virtual void LockData() = 0;
  virtual void UnlockData() = 0;
  virtual void ResetContacts() = 0;
  virtual void OnContact(uint32_t world, uint32_t group, const dContact& contact) = 0;
};

// A spring, run before every step of every world, under the ODE lock (it takes no other lock).
class Spring {
 public:
  virtual ~Spring() = default;
  virtual void PreStep(double step) = 0;
};

// A motor controller, run after every step of its world, under the ODE lock (it takes no other lock).
class MotorController {
 public:
  virtual ~MotorController() = default;
  virtual uint32_t World() const = 0;
  virtual void AfterStep(float step) = 0;
};

class Conveyor;

template <class T>
class ObjectList {
 public:
  void Append(T* item) { items_.push_back(item); }
  // Removes the first entry of item.
  void RemoveFirst(T* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end()) items_.erase(it);
  }
  // Removes every entry of item.
  void RemoveAll(T* item) { items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end()); }
  const std::vector<T*>& Items() const { return items_; }
  size_t Size() const { return items_.size(); }

 private:
  std::vector<T*> items_;
};

extern ObjectList<StepSensor> gStepSensors;
extern ObjectList<CollideSensor> gCollideSensors;
extern ObjectList<MotorController> gMotorControllers;
extern ObjectList<Spring> gSprings;
extern ObjectList<Conveyor> gConveyors;

// Runs the motor controllers of world after its step, in list order. The caller holds the ODE lock.
void StepMotorControllers(uint32_t world, float step);

}  // namespace fbode
