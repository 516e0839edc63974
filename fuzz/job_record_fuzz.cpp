// Job records as --summary writes them, and the page made of them: any bytes
// read as a record, every line that reads becomes a row, and whatever the
// names and reasons hold, the page's data cannot end its script element and
// its markup holds no element from a name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "record/record_file.h"
#include "page/page_curve.h"
#include "page/sweep.h"
#include "page/sweep_page.h"

using namespace tormil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::splitParts(data, size, 2);
    RecordFile record;
    if (parseRecord(parts[0], record) != 0) {
        fuzz::require(record.lines.empty(), "a refused record keeps no line");
        return 0;
    }
    Sweep sweep;
    sweep.recordFiles.push_back("record.tsv");
    for (const RecordLine& line : record.lines) {
        fuzz::require(line.lineNumber >= 2, "a line comes after the header");
        // What was read, written again, reads back as one line of the same job.
        RecordFile again;
        fuzz::require(parseRecord(recordHeader() + "\n" + recordText(line) + "\n", again) == 0 &&
                          again.lines.size() == 1 && again.problems.empty(),
                      "a line read and written again reads back");
        fuzz::require(again.lines[0].position == line.position &&
                          again.lines[0].outcome == line.outcome &&
                          again.lines[0].training == line.training &&
                          again.lines[0].inputs.size() == line.inputs.size() &&
                          again.lines[0].outputs.size() == line.outputs.size(),
                      "a line written again keeps its fields");
        SweepJob job;
        job.record = line;
        job.note = std::string(parts[1]);
        // The second part as a log, so that curves of any shape reach the
        // page too.
        job.hasCurve = true;
        job.curve = pageCurve(summariseLogText(parts[1]));
        fuzz::require(job.curve.points() <= PageCurve::kMaxPoints, "a curve stays within its points");
        sweep.jobs.push_back(std::move(job));
    }
    const std::string page = sweepPageHtml(sweep);
    const std::string_view open = "<script type=\"application/json\" id=\"sweep-data\">";
    const std::size_t dataStart = page.find(open);
    fuzz::require(dataStart != std::string::npos, "the page holds its data");
    const std::size_t dataEnd = page.find("</script>", dataStart);
    const std::string_view json(page.data() + dataStart + open.size(),
                                dataEnd - dataStart - open.size());
    fuzz::require(json.find('<') == std::string_view::npos, "no '<' inside the data");
    fuzz::require(json.size() > 2 && json.substr(json.size() - 2) == "]}", "the data ends as it should");
    // Before the data: the program's own markup alone. Every '<' there opens
    // one of its elements, none from a name or reason.
    const std::string_view markup(page.data(), dataStart);
    for (std::size_t at = markup.find('<'); at != std::string_view::npos;
         at = markup.find('<', at + 1)) {
        const std::string_view tag = markup.substr(at, 12);
        bool known = false;
        for (const std::string_view own :
             {"<!DOCTYPE", "<html", "<head", "<meta", "<link", "<title", "<style", "<body",
              "<header", "<h1", "<h2", "<p", "<span", "<code", "<section", "<ol", "<li",
              "<div", "<label", "<input", "<select", "<table", "<thead", "<tbody", "<ul",
              "<noscript", "</"}) {
            known = known || tag.substr(0, own.size()) == own;
        }
        fuzz::require(known, "markup before the data is the page's own");
    }
    return 0;
}
