// The fixed conversions between framework status codes and the kernel layer's codes. They are not
// inverses: unknown values go out as -51001 and come in as -52008.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSAS100 {

// Applied to the final status of every callback that reports to the layer. Warnings have no row.
i32 statusToLayerCode(i32 frameworkCode);
// Applied to the layer results the framework inspects (ioctl copies, user mappings).
i32 layerCodeToStatus(i32 layerCode);

}  // namespace nVQTESSAS100
}  // namespace nVQEMBCANZYNQK000
