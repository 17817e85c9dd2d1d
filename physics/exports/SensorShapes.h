// The export shapes of the sensor families, beside those of ExportShapes.h: a sensor id is found
// under the ODE lock and must name a sensor of the line's class (T, a class of physics/sensors/;
// Sensor takes every kind), else the export answers kNullArgument, as for a null pointer. Within a
// line the sensor is `o`, a reference; a setter's value is `x`.
// - SET: stores a setting (period, noise), no lock: the settings are atomics.
// - FIELD: reads a setting or a value fixed at creation, no lock.
// - GET: reads a published value under the sample lock, so it never reads one half written.
// - GET_VEC: copies a published reading under the sample lock and writes it to the caller's array.
// - ODE_VEC: computes a reading from the body under the ODE lock (the camera, which never samples).
// A family source includes ExportShapes.h, this header, its table and UndefShapes.h.
#pragma once

#include <mutex>

#include "physics/EnvArrays.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Sensor.h"
#include "physics/SensorLifecycle.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

namespace fbode {
namespace sensor_shape {

// The sensor of id h as class T; null when there is none of that class.
template <class T>
T* Find(FbHandle h) {
  Sensor* sensor;
  {
    OdeLock lock;
    sensor = FindSensor(h);
  }
  return dynamic_cast<T*>(sensor);
}

// Whether id names a live object of kind; with orZero, 0 passes too (an optional handle).
inline bool Names(FbHandle id, Kind kind, bool orZero = false) {
  if (id == 0) return orZero;
  OdeLock lock;
  return Registry().Find(id, kind) != nullptr;
}

template <class T, class V>
int32_t Set(FbHandle h, const V* value, void (*fn)(T&, V)) {
  return Guarded([&] {
    T* sensor = Find<T>(h);
    if (sensor == nullptr || value == nullptr) return kNullArgument;
    fn(*sensor, *value);
    return OdeStatus();
  });
}

template <class T, class Out, class V>
int32_t Field(FbHandle h, Out* out, V (*fn)(const T&)) {
  return Guarded([&] {
    T* sensor = Find<T>(h);
    if (sensor == nullptr || out == nullptr) return kNullArgument;
    *out = static_cast<Out>(fn(*sensor));
    return OdeStatus();
  });
}

template <class T, class Out, class V>
int32_t Published(FbHandle h, Out* out, V (*fn)(const T&)) {
  return Guarded([&] {
    T* sensor = Find<T>(h);
    if (sensor == nullptr || out == nullptr) return kNullArgument;
    V value;
    {
      std::lock_guard<std::mutex> lock(sensor->SampleLock());
      value = fn(*sensor);
    }
    *out = static_cast<Out>(value);
    return OdeStatus();
  });
}

template <class T>
int32_t PublishedVector(FbHandle h, FbArray* array, Readings (*fn)(const T&)) {
  Readings reading;
  const int32_t status = Guarded([&] {
    T* sensor = Find<T>(h);
    if (sensor == nullptr || array == nullptr) return kNullArgument;
    std::lock_guard<std::mutex> lock(sensor->SampleLock());
    reading = fn(*sensor);
    return kOk;
  });
  if (status != kOk) return status;
  return VectorToArray(reading.data(), array, static_cast<int32_t>(reading.size()));
}

template <class T>
int32_t OdeVector(FbHandle h, FbArray* array, Readings (*fn)(const T&)) {
  Readings reading;
  const int32_t status = Guarded([&] {
    T* sensor = Find<T>(h);
    if (sensor == nullptr || array == nullptr) return kNullArgument;
    OdeLock lock;
    reading = fn(*sensor);
    return kOk;
  });
  if (status != kOk) return status;
  return VectorToArray(reading.data(), array, static_cast<int32_t>(reading.size()));
}

}  // namespace sensor_shape
}  // namespace fbode

#define FB_SENSOR_SET_I32(N, T, CALL) FB_DEF(N, FB_SIG_SET_I32) { \
  return ::fbode::sensor_shape::Set<::fbode::T, int32_t>(h, value, [](::fbode::T& o, int32_t x) { CALL; }); }
#define FB_SENSOR_SET_F32(N, T, CALL) FB_DEF(N, FB_SIG_SET_F32) { \
  return ::fbode::sensor_shape::Set<::fbode::T, float>(h, value, [](::fbode::T& o, float x) { CALL; }); }
#define FB_SENSOR_FIELD_F32(N, T, EXPR) FB_DEF(N, FB_SIG_GET_F32) { \
  return ::fbode::sensor_shape::Field<::fbode::T, float, double>(h, out, [](const ::fbode::T& o) -> double { return EXPR; }); }
#define FB_SENSOR_FIELD_I32(N, T, EXPR) FB_DEF(N, FB_SIG_GET_I32) { \
  return ::fbode::sensor_shape::Field<::fbode::T, int32_t, int64_t>(h, out, [](const ::fbode::T& o) -> int64_t { return EXPR; }); }
#define FB_SENSOR_GET_F32(N, T, EXPR) FB_DEF(N, FB_SIG_GET_F32) { \
  return ::fbode::sensor_shape::Published<::fbode::T, float, double>(h, out, [](const ::fbode::T& o) -> double { return EXPR; }); }
#define FB_SENSOR_GET_BOOL(N, T, EXPR) FB_DEF(N, FB_SIG_GET_BOOL) { \
  return ::fbode::sensor_shape::Published<::fbode::T, uint8_t, bool>(h, out, [](const ::fbode::T& o) -> bool { return EXPR; }); }
#define FB_SENSOR_GET_VEC(N, T, EXPR) FB_DEF(N, FB_SIG_GET_VEC) { \
  return ::fbode::sensor_shape::PublishedVector<::fbode::T>(h, array, [](const ::fbode::T& o) -> ::fbode::Readings { return EXPR; }); }
#define FB_SENSOR_ODE_VEC(N, T, EXPR) FB_DEF(N, FB_SIG_GET_VEC) { \
  return ::fbode::sensor_shape::OdeVector<::fbode::T>(h, array, [](const ::fbode::T& o) -> ::fbode::Readings { return EXPR; }); }
