// ValueNotificationCluster: the environment's record that receives the value of a value event, one
// field per kind, in this order. Windows x86 packs the fields; the controller aligns each naturally.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fbglue/HandleLayout.h"

namespace ntfb {

struct ClusterOffsets {
  size_t doubleValue;    // double            type 2
  size_t floatValue;     // float32           type 512
  size_t integerValue;   // int64             type 256
  size_t stringValue;    // StringHandle      types 4 and 8
  size_t booleanArray;   // ArrayHandle of uint8    type 16
  size_t doubleArray;    // ArrayHandle of double   type 32
  size_t floatArray;     // ArrayHandle of float32  type 2048
  size_t integerArray;   // ArrayHandle of int64    type 1024
  size_t stringArray;    // ArrStringHandle         type 64
  size_t booleanValue;   // uint8             type 1
};

template <class L>
constexpr ClusterOffsets ClusterLayout() {
  fbglue::RecordBuilder<L> r;
  ClusterOffsets o{};
  o.doubleValue = r.Add(fbglue::ElementOf<double>());
  o.floatValue = r.Add(fbglue::ElementOf<float>());
  o.integerValue = r.Add(fbglue::ElementOf<int64_t>());
  o.stringValue = r.Add(fbglue::kHandleElement);
  o.booleanArray = r.Add(fbglue::kHandleElement);
  o.doubleArray = r.Add(fbglue::kHandleElement);
  o.floatArray = r.Add(fbglue::kHandleElement);
  o.integerArray = r.Add(fbglue::kHandleElement);
  o.stringArray = r.Add(fbglue::kHandleElement);
  o.booleanValue = r.Add(fbglue::ElementOf<uint8_t>());
  return o;
}

static_assert(ClusterLayout<fbglue::X86Layout>().integerValue == 12, "x86: the int64 follows the float");
static_assert(ClusterLayout<fbglue::X86Layout>().booleanValue == 44, "x86: byte-packed");
static_assert(ClusterLayout<fbglue::ControllerLayout>().integerValue == 16, "controller: int64 on 8");
static_assert(ClusterLayout<fbglue::ControllerLayout>().booleanValue == 48, "controller: natural alignment");

}  // namespace ntfb
