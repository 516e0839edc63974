#include "training/training_settings.h"

#include "job/settings_reader.h"
#include "plot/learning_curve.h"
#include "text/text_reader.h"
#include "text/texts.h"

namespace tormil {

JobStatus readTrainingSettings(const std::string& jobFile, TextWriter& console,
                               TextWriter& diagnostics, TrainingSettings& settings,
                               WarningPolicy warnings) {
    TextReader job = openJobFile(jobFile, texts::trainingJobNotOpened, console, diagnostics);
    if (!job.opened()) {
        return JobStatus::failed;
    }
    TrainingSettings& s = settings;
    SettingsReader read(job, jobFile, diagnostics, warnings);
    read.count(s.maxIterations, texts::maxIterationsName);
    read.real(s.cutoffError, texts::cutoffErrorName);
    read.count(s.shape.dataCount, texts::dataCountName);
    read.count(s.shape.inputUnits, texts::inputUnitsName);
    read.count(s.shape.hiddenUnits, texts::hiddenUnitsName);
    read.count(s.shape.outputUnits, texts::outputUnitsName);
    read.name(s.teacherInputFile, texts::teacherInputFileName);
    read.name(s.teacherOutputFile, texts::teacherOutputFileName);
    read.name(s.weightsFile, texts::weightsOutputFileName);
    read.name(s.reportFile, texts::trainingReportFileName);
    read.name(s.statusFile, texts::statusFileName);
    read.real(s.temperature, texts::temperatureName);
    read.real(s.stabilization1, texts::stabilization1Name);
    read.real(s.stabilization2, texts::stabilization2Name);
    read.real(s.learningRate1, texts::learningRate1Name);
    read.real(s.learningRate2, texts::learningRate2Name);
    return read.finish(console, s.shape);
}

JobFiles trainingJobFiles(const std::string& jobFile, const TrainingSettings& settings,
                          TrainingFileSet set) {
    JobFiles files{{jobFile, settings.teacherInputFile, settings.teacherOutputFile}, {}};
    if (set == TrainingFileSet::record) {
        files.writes = {settings.weightsFile, settings.reportFile, settings.statusFile};
        return files;
    }
    files.writes = {settings.reportFile, settings.statusFile, settings.weightsFile};
    if (set == TrainingFileSet::plan) {
        files.writes.push_back(learningCurveFileName(settings.statusFile));
    }
    return files;
}

}  // namespace tormil
