// Must not compile: the text library links only the system library, so a
// header of the parallel folder is out of its reach. The test that builds
// this file passes when the build fails.
#include "parallel/worker_pool.h"
#include "text/text_reader.h"

int textLayerUsesParallel() {
    return tormil::WorkerPool(1).parts();
}
