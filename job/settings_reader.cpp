#include "job/settings_reader.h"

#include <utility>

#include "job/job_messages.h"

namespace tormil {

JobStatus SettingsReader::finish(TextWriter& console, std::string_view jobFile,
                                 const NetworkShape& shape) const {
    if (missing_ != nullptr) {
        reportMissingSetting(console, jobFile, *missing_);
        return JobStatus::failed;
    }
    return checkShapeCounts(console, jobFile, shape);
}

JobStatus checkShapeCounts(TextWriter& console, std::string_view jobFile,
                           const NetworkShape& shape) {
    const std::pair<std::int32_t, const Text*> counts[] = {
        {shape.dataCount, &texts::dataCountName},
        {shape.inputUnits, &texts::inputUnitsName},
        {shape.hiddenUnits, &texts::hiddenUnitsName},
        {shape.outputUnits, &texts::outputUnitsName},
    };
    for (const auto& [count, setting] : counts) {
        if (count < 0) {
            reportNegativeSetting(console, jobFile, *setting);
            return JobStatus::failed;
        }
    }
    return JobStatus::done;
}

}  // namespace tormil
