// The environment run-time functions that the libraries call, with their exact prototypes.
//
// Each function is listed once as FBRT_SIGNATURE_<name>(X), which expands X(result, name, (parameters),
// (arguments)); the declarations below and the glue's generated thunks (GlueThunks.h) are both made
// from these lists, so a thunk always has the prototype its callers were compiled against. A library
// built with the glue (compile definition FBGLUE_THUNKS, set by fb_add_glued_module) sees the functions
// with hidden visibility: they are its own thunks, which the dynamic loader never binds to a host
// symbol of the same name or the reverse. A library without the glue (the controller's) sees them as
// ordinary undefined symbols that the host process supplies.
//
// What each function does and what callers rely on: see the run-time stand-in's fbrt.h. Handles are
// void** here; Handles.h gives them types. Sizes and counts are size_t, 32 bits on both targets.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(FBGLUE_THUNKS)
#define FBRT_IMPORT __attribute__((visibility("hidden")))
#else
#define FBRT_IMPORT
#endif

#define FBRT_SIGNATURE_DSNewHandle(X) X(void**, DSNewHandle, (size_t size), (size))
#define FBRT_SIGNATURE_DSNewHClr(X) X(void**, DSNewHClr, (size_t size), (size))
#define FBRT_SIGNATURE_DSSetHandleSize(X) \
  X(int32_t, DSSetHandleSize, (void** handle, size_t size), (handle, size))
#define FBRT_SIGNATURE_DSSetHSzClr(X) \
  X(int32_t, DSSetHSzClr, (void** handle, size_t size), (handle, size))
#define FBRT_SIGNATURE_DSDisposeHandle(X) X(int32_t, DSDisposeHandle, (void** handle), (handle))
#define FBRT_SIGNATURE_DSNewPtr(X) X(void*, DSNewPtr, (size_t size), (size))
#define FBRT_SIGNATURE_DSDisposePtr(X) X(int32_t, DSDisposePtr, (void* pointer), (pointer))
#define FBRT_SIGNATURE_NumericArrayResize(X)                                                  \
  X(int32_t, NumericArrayResize, (int32_t typeCode, int32_t numDims, void*** handle, size_t count), \
    (typeCode, numDims, handle, count))
#define FBRT_SIGNATURE_MoveBlock(X) \
  X(void, MoveBlock, (const void* source, void* destination, size_t count), (source, destination, count))
#define FBRT_SIGNATURE_GGetOneErrorCode(X) \
  X(int32_t, GGetOneErrorCode, (int32_t code, void*** text), (code, text))
#define FBRT_SIGNATURE_Occur(X) X(int32_t, Occur, (uint32_t occurrence), (occurrence))

#define FBRT_FOR_EACH_FUNCTION(X)   \
  FBRT_SIGNATURE_DSNewHandle(X)     \
  FBRT_SIGNATURE_DSNewHClr(X)       \
  FBRT_SIGNATURE_DSSetHandleSize(X) \
  FBRT_SIGNATURE_DSSetHSzClr(X)     \
  FBRT_SIGNATURE_DSDisposeHandle(X) \
  FBRT_SIGNATURE_DSNewPtr(X)        \
  FBRT_SIGNATURE_DSDisposePtr(X)    \
  FBRT_SIGNATURE_NumericArrayResize(X) \
  FBRT_SIGNATURE_MoveBlock(X)       \
  FBRT_SIGNATURE_GGetOneErrorCode(X) \
  FBRT_SIGNATURE_Occur(X)

#define FBRT_DECLARE_FUNCTION_(result, name, parameters, arguments) \
  extern "C" FBRT_IMPORT result name parameters;
FBRT_FOR_EACH_FUNCTION(FBRT_DECLARE_FUNCTION_)
#undef FBRT_DECLARE_FUNCTION_

// Element type code of unsigned bytes for NumericArrayResize (what string handles are sized as).
constexpr int32_t kFbrtTypeUInt8 = 5;
