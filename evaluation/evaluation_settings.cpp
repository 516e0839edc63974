#include "evaluation/evaluation_settings.h"

#include "job/settings_reader.h"
#include "text/text_reader.h"
#include "text/texts.h"

namespace tormil {

JobStatus readEvaluationSettings(const std::string& jobFile, TextWriter& console,
                                 TextWriter& diagnostics, EvaluationSettings& settings,
                                 WarningPolicy warnings) {
    TextReader job = openJobFile(jobFile, texts::evaluationJobNotOpened, console, diagnostics);
    if (!job.opened()) {
        return JobStatus::failed;
    }
    EvaluationSettings& s = settings;
    SettingsReader read(job, jobFile, diagnostics, warnings);
    read.count(s.shape.dataCount, texts::dataCountName);
    read.count(s.shape.inputUnits, texts::inputUnitsName);
    read.count(s.shape.hiddenUnits, texts::hiddenUnitsName);
    read.count(s.shape.outputUnits, texts::outputUnitsName);
    read.name(s.inputFile, texts::inputFileName);
    read.name(s.weightsFile, texts::weightsFileName);
    read.name(s.resultFile, texts::resultFileName);
    read.name(s.reportFile, texts::evaluationReportFileName);
    read.real(s.temperature, texts::temperatureName);
    return read.finish(console, s.shape);
}

JobFiles evaluationJobFiles(const std::string& jobFile, const EvaluationSettings& settings,
                            EvaluationFileSet set) {
    if (set == EvaluationFileSet::record) {
        return {{jobFile, settings.inputFile, settings.weightsFile},
                {settings.resultFile, settings.reportFile}};
    }
    return {{jobFile, settings.weightsFile, settings.inputFile},
            {settings.reportFile, settings.resultFile}};
}

}  // namespace tormil
