#include "physics/sensors/ForceSensor.h"

#include <cstring>

#include "physics/OdeLookup.h"

namespace fbode {

void ForceSensor::ReadStep(double) {
  haveForce_ = false;
  dBodyID b = BodyOf(body_);
  if (dJointFeedback* attached = record_ != nullptr ? record_.get() : attaching_.get()) {
    // ODE fills the record while it steps: it is read here, under the ODE lock, and never by a sample.
    const dReal* from[4] = {attached->f1, attached->t1, attached->f2, attached->t2};
    for (int v = 0; v < 4; ++v) {
      for (int k = 0; k < 4; ++k) feedbackReading_[v][k] = from[v][k];
    }
    if (b != nullptr) {
      ToBodyFrame(b, attached->f1, forceReading_);
      haveForce_ = true;
    }
    return;
  }
  if (b == nullptr) return;
  const uint32_t chosen = joint_.load();
  dJointID j = chosen != 0 ? JointOf(chosen) : dBodyGetJoint(b, 0);
  if (j == nullptr) return;
  // A joint ODE made (a contact) gets an id now, so the sensor can tell later whether it is gone.
  // First: a record on a joint the full table refused could never be taken off it again.
  const uint32_t id = Registry().IdFor(j, Kind::Joint);
  attaching_ = std::make_unique<dJointFeedback>();
  *attaching_ = dJointFeedback{};
  dJointSetFeedback(j, attaching_.get());
  recordJoint_ = id;
}

void ForceSensor::OnWorldStep(double) {
  std::lock_guard<std::mutex> data(DataLock());
  if (attaching_ != nullptr) {
    record_ = std::move(attaching_);
    return;
  }
  if (record_ == nullptr) return;
  std::memcpy(rawFeedback_, feedbackReading_, sizeof rawFeedback_);
  if (haveForce_) std::memcpy(rawForce_, forceReading_, sizeof rawForce_);
}

void ForceSensor::Sample() {
  std::memcpy(force_, rawForce_, sizeof force_);
  if (record_ != nullptr) std::memcpy(feedback_, rawFeedback_, sizeof feedback_);
}

void ForceSensor::PostProcess() {
  double* const F1 = feedback_[0];
  double* const T1 = feedback_[1];
  double* const F2 = feedback_[2];
  double* const T2 = feedback_[3];
  const double n = DrawNoise();
  for (int k = 0; k < 3; ++k) force_[k] += n;
  if (record_ != nullptr && Noise() > 0) {
    for (int k = 0; k < 4; ++k) {
      F1[k] += DrawNoise();
      F2[k] += DrawNoise();
      T1[k] += DrawNoise();
      T2[k] += DrawNoise();
    }
  }
  Quantise(force_, 3);
  if (record_ != nullptr) {
    for (double* v : {F1, F2, T1, T2}) Quantise(v, 4);
  }
}

void ForceSensor::DetachOde() {
  for (std::unique_ptr<dJointFeedback>* record : {&record_, &attaching_}) {
    if (*record == nullptr) continue;
    dJointID j = JointOf(recordJoint_);
    if (j != nullptr && dJointGetFeedback(j) == record->get()) dJointSetFeedback(j, nullptr);
    Registry().Remove(record->get());  // in case JTGetFeedback handed it out
  }
}

}  // namespace fbode
