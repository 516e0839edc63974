#pragma once

#include <string>

#include "job/job_files.h"
#include "job/job_status.h"
#include "job/warning_policy.h"
#include "numeric/network.h"
#include "text/text_writer.h"

namespace tormil {

// The nine settings of an evaluation job file, in the order the file gives
// them: the shape (samples, input, hidden and output units), four file names
// and the temperature.
struct EvaluationSettings {
    NetworkShape shape;
    std::string inputFile;
    std::string weightsFile;
    std::string resultFile;
    std::string reportFile;
    double temperature = 0.0;
};

// Reads the settings of an evaluation job file. Fails, with the message on
// console, when the file cannot be opened or its name holds a NUL byte (the
// evaluation job's own message, with its blank before "が"), when a setting
// yields no value (naming the first setting whose token was not read whole,
// or else the first without a value; see SettingsReader), or when a count is
// negative. Warnings about the settings go to diagnostics; under
// WarningPolicy::failJob they fail the job too, once every setting is read.
JobStatus readEvaluationSettings(const std::string& jobFile, TextWriter& console,
                                 TextWriter& diagnostics, EvaluationSettings& settings,
                                 WarningPolicy warnings = WarningPolicy::goOn);

// Which of an evaluation job's file lists.
enum class EvaluationFileSet {
    // It reads its job file, the weights file and the input data, and writes
    // the model report and the result file, in that order: as it runs.
    run,
    // Its job file, the input data and the weights file; the result file and
    // the model report: in the order its job file names them, the record's.
    record,
};

// The files an evaluation job names, as its job file spells them.
JobFiles evaluationJobFiles(const std::string& jobFile, const EvaluationSettings& settings,
                            EvaluationFileSet set = EvaluationFileSet::run);

}  // namespace tormil
