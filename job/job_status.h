#pragma once

namespace tormil {

// How a job, or one step of it, ended: done, or failed after a message on
// the console that ends the batch with exit status 1.
enum class JobStatus { done, failed };

}  // namespace tormil
