#include "training/update_kernel.h"

namespace tormil {

#define TORMIL_UPDATE_NAME updateVectorised
#include "training/update_kernel.inc"
#undef TORMIL_UPDATE_NAME

}  // namespace tormil
