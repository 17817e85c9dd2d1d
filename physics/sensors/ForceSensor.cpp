#include "physics/sensors/ForceSensor.h"

#include "physics/OdeLock.h"
#include "physics/OdeLookup.h"

namespace fbode {

void ForceSensor::OnWorldStep(double) {
  std::lock_guard<std::mutex> data(DataLock());
  OdeLock lock;
  dBodyID b = BodyOf(body_);
  if (record_ != nullptr) {
    if (b != nullptr) ToBodyFrame(b, record_->f1, raw_);
    return;
  }
  if (b == nullptr) return;
  const uint32_t chosen = joint_.load();
  dJointID j = chosen != 0 ? JointOf(chosen) : dBodyGetJoint(b, 0);
  if (j == nullptr) return;
  auto record = std::make_unique<dJointFeedback>();
  *record = dJointFeedback{};
  dJointSetFeedback(j, record.get());
  record_ = std::move(record);
  // A joint ODE made (a contact) gets an id now, so the sensor can tell later whether it is gone.
  recordJoint_ = Registry().IdFor(j, Kind::Joint);
}

void ForceSensor::Sample() {
  for (int k = 0; k < 3; ++k) force_[k] = raw_[k];
  if (record_ == nullptr) return;
  OdeLock lock;  // ODE writes the record while it steps
  const dReal* from[4] = {record_->f1, record_->t1, record_->f2, record_->t2};
  for (int v = 0; v < 4; ++v) {
    for (int k = 0; k < 4; ++k) feedback_[v][k] = from[v][k];
  }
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
  if (record_ == nullptr) return;
  dJointID j = JointOf(recordJoint_);
  if (j != nullptr && dJointGetFeedback(j) == record_.get()) dJointSetFeedback(j, nullptr);
  Registry().Remove(record_.get());  // in case JTGetFeedback handed it out
}

}  // namespace fbode
