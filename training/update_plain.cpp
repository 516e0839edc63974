#include "training/update_kernel.h"

namespace tormil {

// Built without the vectoriser (see training/CMakeLists.txt).
#define TORMIL_UPDATE_NAME updatePlain
#include "training/update_kernel.inc"
#undef TORMIL_UPDATE_NAME

}  // namespace tormil
