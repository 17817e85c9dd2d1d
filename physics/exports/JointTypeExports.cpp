// One family per ODE joint type: creators and typed accessors, all from the table.
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/JointTypes.def"
#include "physics/exports/UndefShapes.h"
