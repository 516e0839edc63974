#pragma once

#include <cstdint>
#include <string>

#include "evaluation/evaluation_settings.h"
#include "job/job_environment.h"
#include "job/job_files.h"
#include "job/job_status.h"
#include "text/text_writer.h"

namespace tormil {

struct BatchRun;
class DataScan;
struct JobFacts;
struct JobTurn;

// An evaluation job of a batch: its settings, and the time its run took,
// for its summary. The operations are those of TrainingWork.
struct EvaluationWork {
    EvaluationSettings settings;
    double seconds = 0.0;

    JobStatus read(const std::string& jobFile, TextWriter& console, TextWriter& diagnostics,
                   WarningPolicy warnings);
    JobFiles files(const std::string& jobFile, EvaluationFileSet set) const;
    std::uint64_t memory(const ComputeOptions& compute) const;
    JobStatus run(const std::string& jobFile, const BatchRun& batch, JobEnvironment& environment,
                  const JobTurn& turn, JobFacts& facts);
    JobStatus finish(const std::string& jobFile, const BatchRun& batch);
    // An evaluation writes nothing in place: nothing to say.
    void describeStop(TextWriter&) const {}
    // The same as TrainingWork's, for the weights file and the input data.
    JobStatus check(const std::string& jobFile, const BatchRun& batch, DataScan& scan,
                    std::uint64_t memoryTotal, TextWriter& messages) const;
};

}  // namespace tormil
