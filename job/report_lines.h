#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

#include "text/text_writer.h"
#include "text/texts.h"

namespace tormil {

// One line of a job's report: the program's label, the setting's value as
// the job file gave it (a count, a real in the six-digit format, or a name as
// its bytes; none for a heading), and the line breaks that follow it.
struct ReportLine {
    const Text* label;
    std::variant<std::monostate, std::int32_t, double, std::string_view> value;
    std::string_view after;
};

// Writes the lines in order.
void writeReportLines(TextWriter& out, std::initializer_list<ReportLine> lines);

}  // namespace tormil
