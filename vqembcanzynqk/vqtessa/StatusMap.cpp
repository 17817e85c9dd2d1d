/*
 * Translates status codes in both directions by a linear search of two separate tables, each
 * direction with its own fallback for codes that have no row.
 */
#include "vqembcanzynqk/vqtessa/StatusMap.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSAS100 {
namespace {

struct tCodePair {
  i32 from;
  i32 to;
};

// A round trip may change a code: -52007 goes out as -51550, which has no row in kFromLayer and so
// comes back as -52008. In the other direction it is -51400 that yields -52007. A new code
// therefore needs a row considered in each table.
const tCodePair kToLayer[] = {
    {0, 0},           {-52000, -51352}, {-52001, -51353}, {-52002, -51256}, {-52003, -51150},
    {-52005, -51009}, {-52006, -51101}, {-52007, -51550}, {-52008, -51202}, {-52010, -51104},
    {-52013, -51000}, {-52018, -51152}, {-52019, -51409}, {-52020, -51300}, {-52023, -51405},
    {-52024, -51401}, {-52031, -51106},
};

const tCodePair kFromLayer[] = {
    {0, 0},           {-51000, -52013}, {-51009, -52005}, {-51101, -52006}, {-51104, -52010},
    {-51106, -52031}, {-51150, -52003}, {-51152, -52018}, {-51256, -52002}, {-51300, -52020},
    {-51352, -52000}, {-51353, -52001}, {-51400, -52007}, {-51401, -52024}, {-51405, -52023},
    {-51409, -52019},
};

template <u32 N>
i32 lookUp(const tCodePair (&table)[N], i32 code, i32 otherwise) {
  for (u32 i = 0; i < N; ++i) {
    if (table[i].from == code) return table[i].to;
  }
  return otherwise;
}

}  // namespace

i32 statusToLayerCode(i32 frameworkCode) { return lookUp(kToLayer, frameworkCode, -51001); }

i32 layerCodeToStatus(i32 layerCode) { return lookUp(kFromLayer, layerCode, -52008); }

}  // namespace nVQTESSAS100
}  // namespace nVQEMBCANZYNQK000
