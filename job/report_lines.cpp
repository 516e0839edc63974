/*
 * Prints report lines in order, picking the writer call from the type each value holds; a
 * heading's std::monostate matches no branch, so only its label and line breaks come out.
 */
#include "job/report_lines.h"

namespace tormil {

void writeReportLines(TextWriter& out, std::initializer_list<ReportLine> lines) {
    for (const ReportLine& line : lines) {
        out.writeText(*line.label);
        if (const auto* count = std::get_if<std::int32_t>(&line.value)) {
            out.writeInt(*count);
        } else if (const auto* real = std::get_if<double>(&line.value)) {
            out.writeReal(*real);
        } else if (const auto* name = std::get_if<std::string_view>(&line.value)) {
            out.writeText(*name);
        }
        out.writeText(line.after);
    }
}

}  // namespace tormil
