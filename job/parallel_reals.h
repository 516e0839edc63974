#pragma once

#include <cstdint>

#include "parallel/worker_pool.h"
#include "text/text_reader.h"

namespace tormil {

// Exactly what count steps of "if reader.good(), reader.readReal(temporary);
// then elements[e] = temporary" do, returning how many of the reads stored a
// value; long runs of plain numbers are converted on all of the pool's
// threads at once, a window of the input at a time (see
// TextReader::fillWindow), and everything else is read the ordinary way.
std::int64_t readRealsOnThreads(TextReader& reader, double& temporary, double* elements,
                                std::int64_t count, WorkerPool& pool);

}  // namespace tormil
