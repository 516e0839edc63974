/*
 * Lays out the training settings as one table, each entry pairing a label with a value and the
 * text that ends it, and passes it to writeReportLines for output.
 */
#include "training/construction_report.h"

#include "job/report_lines.h"

namespace tormil {

void writeConstructionReport(TextWriter& out, const TrainingSettings& s) {
    // Entries stand in report order, so moving one moves its line. A heading has an empty value
    // and an empty ending; "\n\n" in place of "\n" sets a blank line after a group.
    writeReportLines(out, {
        {&texts::trainingReportHead, {}, ""},
        {&texts::dataCountLabel, s.shape.dataCount, "\n\n"},
        {&texts::maxIterationsLabel, s.maxIterations, "\n"},
        {&texts::cutoffErrorLabel, s.cutoffError, "\n\n"},
        {&texts::inputUnitsLabel, s.shape.inputUnits, "\n"},
        {&texts::hiddenUnitsLabel, s.shape.hiddenUnits, "\n"},
        {&texts::outputUnitsLabel, s.shape.outputUnits, "\n\n"},
        {&texts::teacherInputFileLabel, s.teacherInputFile, "\n"},
        {&texts::teacherOutputFileLabel, s.teacherOutputFile, "\n"},
        {&texts::weightsOutputFileLabel, s.weightsFile, "\n"},
        {&texts::statusFileLabel, s.statusFile, "\n\n"},
        {&texts::trainingParametersHead, {}, ""},
        {&texts::temperatureLabel, s.temperature, "\n"},
        {&texts::stabilization1Label, s.stabilization1, "\n"},
        {&texts::stabilization2Label, s.stabilization2, "\n"},
        {&texts::learningRate1Label, s.learningRate1, "\n"},
        {&texts::learningRate2Label, s.learningRate2, "\n\n"},
    });
}

}  // namespace tormil
