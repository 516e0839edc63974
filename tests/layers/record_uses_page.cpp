// Must not compile: the job record's format sits below the sweep's page,
// which reads records through it, so a header of the page folder is out of
// its reach. The test that builds this file passes when the build fails.
#include "page/sweep.h"
#include "record/record_file.h"

std::size_t recordLayerUsesPage() {
    return tormil::RecordFile{}.lines.size();
}
