#pragma once

#include <cstdint>
#include <string>

#include "job/job_files.h"
#include "job/job_status.h"
#include "job/warning_policy.h"
#include "numeric/network.h"
#include "text/text_writer.h"

namespace tormil {

// The sixteen settings of a training job file, in the order the file gives
// them: step limit, cut-off error, the shape (samples, input, hidden and
// output units), five file names, temperature, two stabilisation
// coefficients and two learning rates.
struct TrainingSettings {
    std::int32_t maxIterations = 0;
    double cutoffError = 0.0;
    NetworkShape shape;
    std::string teacherInputFile;
    std::string teacherOutputFile;
    std::string weightsFile;
    std::string reportFile;
    std::string statusFile;
    double temperature = 0.0;
    double stabilization1 = 0.0;  // scale of weight increments
    double stabilization2 = 0.0;  // scale of bias increments
    double learningRate1 = 0.0;   // hidden-to-output increments
    double learningRate2 = 0.0;   // input-to-hidden increments
};

// Reads the settings of a training job file. Fails, with the message on
// console, when the file cannot be opened or its name holds a NUL byte (the
// training job's own message), when a setting yields no value (naming the
// first setting whose token was not read whole, or else the first without a
// value; see SettingsReader), or when a count other than the step limit is
// negative. Warnings about the settings go to diagnostics; under
// WarningPolicy::failJob they fail the job too, once every setting is read.
JobStatus readTrainingSettings(const std::string& jobFile, TextWriter& console,
                               TextWriter& diagnostics, TrainingSettings& settings,
                               WarningPolicy warnings = WarningPolicy::goOn);

// Which of a training job's file lists: what it reads is always its job
// file, then the teacher inputs and outputs; what it writes differs.
enum class TrainingFileSet {
    // The construction report, the learning-status log and the weights file,
    // in the order the job creates them: what it writes when it runs.
    run,
    // The weights file, the report and the log, in the order its job file
    // names them: the record's.
    record,
    // As it runs, and then its learning curve's picture
    // (plot/learning_curve.h), which a plan of shards counts as written
    // whether or not --plot draws it, so that the plan is the same either
    // way.
    plan,
};

// The files a training job names, as its job file spells them.
JobFiles trainingJobFiles(const std::string& jobFile, const TrainingSettings& settings,
                          TrainingFileSet set = TrainingFileSet::run);

}  // namespace tormil
