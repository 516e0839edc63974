#pragma once

#include <cstdint>

#include "job/job_status.h"
#include "text/text_writer.h"

namespace tormil {

// What a job's warnings do to it: nothing, the job going on as it would
// without them, or (--strict) fail it, as a compiler's -Werror does, once
// the step that gave them has said all it has to say, before the job
// computes or writes anything more.
enum class WarningPolicy { goOn, failJob };

// The end of a step that gave warnings warnings on diagnostics: done, unless
// the policy fails the job and there was one; then failed, after a line on
// diagnostics that says the warnings above failed the job.
JobStatus judgeWarnings(std::int64_t warnings, WarningPolicy policy, TextWriter& diagnostics);

}  // namespace tormil
