#include "evaluation/model_report.h"

#include "job/report_lines.h"

namespace tormil {

void writeModelReport(TextWriter& out, const EvaluationSettings& s) {
    writeReportLines(out, {
        {&texts::evaluationReportHead, {}, ""},
        {&texts::dataCountLabel, s.shape.dataCount, "\n\n"},
        {&texts::inputUnitsLabel, s.shape.inputUnits, "\n"},
        {&texts::hiddenUnitsLabel, s.shape.hiddenUnits, "\n"},
        {&texts::outputUnitsLabel, s.shape.outputUnits, "\n\n"},
        {&texts::inputFileLabel, s.inputFile, "\n"},
        {&texts::weightsFileLabel, s.weightsFile, "\n"},
        {&texts::resultFileLabel, s.resultFile, "\n\n"},
        {&texts::evaluationParametersHead, {}, ""},
        {&texts::temperatureLabel, s.temperature, "\n\n"},
    });
}

}  // namespace tormil
