/*
 * Turns a warning count and the policy into a job status, writing and flushing one closing line on
 * failure.
 */
#include "job/warning_policy.h"

#include "text/texts.h"

namespace tormil {

JobStatus judgeWarnings(std::int64_t warnings, WarningPolicy policy, TextWriter& diagnostics) {
    if (warnings == 0 || policy == WarningPolicy::goOn) {
        return JobStatus::done;
    }
    diagnostics.writeText(texts::strictFailed);
    diagnostics.flush();
    return JobStatus::failed;
}

}  // namespace tormil
