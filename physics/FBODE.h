// The exports of the physics library FBODE.
//
// FBODE exposes ODE's worlds, bodies, masses, joints, geometries, spaces, collision and rays to
// programs of the programming environment as flat C functions, and adds a friction table indexed by
// material, conveyor belts, simulated sensors that sample on threads of their own, PID motor
// controllers and joint springs. The environment loads it as a module and finds the run time through
// the glue's SetFBRTModule / SetFBRTTLSIndex.
//
// Conventions every export shares:
// - Objects travel as non-zero 32-bit ids (FbHandle). An id of 0, an unknown id, or an id of another
//   kind is answered with -310170 (kNullArgument), as is a null pointer.
// - Every export returns an int32 status: on success the current ODE error status (0, or -310169
//   while an ODE message since the last InitODE is pending), else its own code (physics/Status.h).
//   ODE's errors never end the host: the export answers -310169.
// - Real values cross as float32; vectors and matrices as pointers to the caller's float32 array
//   handle variables (FbArray*), see physics/EnvArrays.h. A zero variable receives a new handle.
// - Property exports take (handle, int32 ignored, T*); a parameter number takes the ignored slot.
// - Destroy exports ignore a zero or unknown handle.
//
// The list of exports and their argument shapes is the table in physics/exports/*.def, expanded
// here into declarations and in the family sources into definitions.
#pragma once

#include <cstdint>

#include "physics/EnvMemory.h"

#define FBODE_EXPORT extern "C" __attribute__((visibility("default")))

using FbHandle = uint32_t;
using FbArray = fbode::EnvHandle;

// Argument lists of the export shapes.
#define FB_SIG_SET_F32 (FbHandle h, int32_t, const float* value)
#define FB_SIG_GET_F32 (FbHandle h, int32_t, float* out)
#define FB_SIG_SET_I32 (FbHandle h, int32_t, const int32_t* value)
#define FB_SIG_GET_I32 (FbHandle h, int32_t, int32_t* out)
#define FB_SIG_SET_BOOL (FbHandle h, int32_t, const uint8_t* value)
#define FB_SIG_GET_BOOL (FbHandle h, int32_t, uint8_t* out)
#define FB_SIG_IS_BOOL (FbHandle h, uint8_t* out)
#define FB_SIG_COUNT (FbHandle h, int32_t* out)
#define FB_SIG_SET_VEC (FbHandle h, int32_t, const FbArray* array)
#define FB_SIG_GET_VEC (FbHandle h, int32_t, FbArray* array)
#define FB_SIG_ACT (FbHandle h)
#define FB_SIG_DESTROY (FbHandle h)
#define FB_SIG_ACT_VEC (FbHandle h, const FbArray* array)
#define FB_SIG_ACT_VEC2 (FbHandle h, const FbArray* first, const FbArray* second)
#define FB_SIG_CONV_VEC (FbHandle h, const FbArray* input, FbArray* output)
#define FB_SIG_ACT_F1 (FbHandle h, float a0)
#define FB_SIG_ACT_F2 (FbHandle h, float a0, float a1)
#define FB_SIG_ACT_F3 (FbHandle h, float a0, float a1, float a2)
#define FB_SIG_ACT_F4 (FbHandle h, float a0, float a1, float a2, float a3)
#define FB_SIG_ACT_FIFF (FbHandle h, float a0, int32_t a1, float a2, float a3)
#define FB_SIG_ACT_II (FbHandle h, int32_t a0, int32_t a1)
#define FB_SIG_ACT_IF (FbHandle h, int32_t a0, float a1)
#define FB_SIG_SET_PARAM (FbHandle h, int32_t parameter, const float* value)
#define FB_SIG_GET_PARAM (FbHandle h, int32_t parameter, float* out)
#define FB_SIG_GET_2F32 (FbHandle h, float* out0, float* out1)
#define FB_SIG_GET_2I32 (FbHandle h, int32_t* out0, int32_t* out1)
#define FB_SIG_GET_OBJ (FbHandle h, int32_t, int32_t* out)
#define FB_SIG_NEXT_OBJ (FbHandle h, int32_t* out)
#define FB_SIG_GET_OBJ_IDX (FbHandle h, int32_t index, int32_t* out)
#define FB_SIG_GET_VEC_IDX (FbHandle h, int32_t index, FbArray* array)
#define FB_SIG_GET_I32_IDX (FbHandle h, int32_t index, int32_t* out)
#define FB_SIG_GET_F32_IDX (FbHandle h, int32_t index, float* out)
#define FB_SIG_SET_AXIS_REL (FbHandle h, int32_t index, int32_t rel, const FbArray* array)
#define FB_SIG_CREATE_JOINT (FbHandle world, FbHandle group, int32_t* out)
#define FB_SIG_CREATE_GEOM_F1 (FbHandle space, float a0, int32_t* out)
#define FB_SIG_CREATE_GEOM_F2 (FbHandle space, float a0, float a1, int32_t* out)

// Declarations: every table line becomes a prototype.
#define FB_DECLARE(N, SIG) FBODE_EXPORT int32_t N SIG;
#define FB_SET_F32(N, K, CALL) FB_DECLARE(N, FB_SIG_SET_F32)
#define FB_GET_F32(N, K, EXPR) FB_DECLARE(N, FB_SIG_GET_F32)
#define FB_SET_I32(N, K, CALL) FB_DECLARE(N, FB_SIG_SET_I32)
#define FB_GET_I32(N, K, EXPR) FB_DECLARE(N, FB_SIG_GET_I32)
#define FB_SET_BOOL(N, K, CALL) FB_DECLARE(N, FB_SIG_SET_BOOL)
#define FB_GET_BOOL(N, K, EXPR) FB_DECLARE(N, FB_SIG_GET_BOOL)
#define FB_GET_BOOL_POS(N, K, EXPR) FB_DECLARE(N, FB_SIG_GET_BOOL)
#define FB_IS_BOOL(N, K, EXPR) FB_DECLARE(N, FB_SIG_IS_BOOL)
#define FB_IS_BOOL_POS(N, K, EXPR) FB_DECLARE(N, FB_SIG_IS_BOOL)
#define FB_COUNT(N, K, EXPR) FB_DECLARE(N, FB_SIG_COUNT)
#define FB_SET_VEC(N, K, COUNT, CALL) FB_DECLARE(N, FB_SIG_SET_VEC)
#define FB_GET_VEC(N, K, COUNT, CALL) FB_DECLARE(N, FB_SIG_GET_VEC)
#define FB_SET_M3(N, K, CALL) FB_DECLARE(N, FB_SIG_SET_VEC)
#define FB_GET_M3(N, K, CALL) FB_DECLARE(N, FB_SIG_GET_VEC)
#define FB_ACT(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT)
#define FB_DESTROY(N, K, CALL) FB_DECLARE(N, FB_SIG_DESTROY)
#define FB_ACT_VEC(N, K, COUNT, CALL) FB_DECLARE(N, FB_SIG_ACT_VEC)
#define FB_ACT_M3(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_VEC)
#define FB_ACT_VEC2(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_VEC2)
#define FB_CONV_VEC(N, K, CALL) FB_DECLARE(N, FB_SIG_CONV_VEC)
#define FB_ACT_F1(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_F1)
#define FB_ACT_F2(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_F2)
#define FB_ACT_F3(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_F3)
#define FB_ACT_F4(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_F4)
#define FB_ACT_FIFF(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_FIFF)
#define FB_ACT_II(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_II)
#define FB_ACT_IF(N, K, CALL) FB_DECLARE(N, FB_SIG_ACT_IF)
#define FB_SET_PARAM(N, K, CALL) FB_DECLARE(N, FB_SIG_SET_PARAM)
#define FB_GET_PARAM(N, K, EXPR) FB_DECLARE(N, FB_SIG_GET_PARAM)
#define FB_GET_2F32(N, K, CALL) FB_DECLARE(N, FB_SIG_GET_2F32)
#define FB_GET_2I32(N, K, CALL) FB_DECLARE(N, FB_SIG_GET_2I32)
#define FB_GET_OBJ(N, K, OUTKIND, EXPR) FB_DECLARE(N, FB_SIG_GET_OBJ)
#define FB_NEXT_OBJ(N, K, OUTKIND, EXPR) FB_DECLARE(N, FB_SIG_NEXT_OBJ)
#define FB_GET_OBJ_IDX(N, K, OUTKIND, EXPR) FB_DECLARE(N, FB_SIG_GET_OBJ_IDX)
#define FB_GET_VEC_IDX(N, K, COUNT, CALL) FB_DECLARE(N, FB_SIG_GET_VEC_IDX)
#define FB_GET_I32_IDX(N, K, EXPR) FB_DECLARE(N, FB_SIG_GET_I32_IDX)
#define FB_GET_F32_IDX(N, K, EXPR) FB_DECLARE(N, FB_SIG_GET_F32_IDX)
#define FB_SET_AXIS_REL(N, K, CALL) FB_DECLARE(N, FB_SIG_SET_AXIS_REL)
#define FB_CREATE_JOINT(N, CALL) FB_DECLARE(N, FB_SIG_CREATE_JOINT)
#define FB_CREATE_GEOM_F1(N, CALL) FB_DECLARE(N, FB_SIG_CREATE_GEOM_F1)
#define FB_CREATE_GEOM_F2(N, CALL) FB_DECLARE(N, FB_SIG_CREATE_GEOM_F2)
#define FB_SENSOR_SET_I32(N, T, CALL) FB_DECLARE(N, FB_SIG_SET_I32)
#define FB_SENSOR_SET_F32(N, T, CALL) FB_DECLARE(N, FB_SIG_SET_F32)
#define FB_SENSOR_FIELD_F32(N, T, EXPR) FB_DECLARE(N, FB_SIG_GET_F32)
#define FB_SENSOR_FIELD_I32(N, T, EXPR) FB_DECLARE(N, FB_SIG_GET_I32)
#define FB_SENSOR_GET_F32(N, T, EXPR) FB_DECLARE(N, FB_SIG_GET_F32)
#define FB_SENSOR_GET_BOOL(N, T, EXPR) FB_DECLARE(N, FB_SIG_GET_BOOL)
#define FB_SENSOR_GET_VEC(N, T, EXPR) FB_DECLARE(N, FB_SIG_GET_VEC)
#define FB_SENSOR_ODE_VEC(N, T, EXPR) FB_DECLARE(N, FB_SIG_GET_VEC)
#define FB_CUSTOM(N, SIG) FB_DECLARE(N, SIG)

#include "physics/exports/ExportTable.def"

#include "physics/exports/UndefShapes.h"
