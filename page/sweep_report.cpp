/*
 * Takes a sweep from record files to a written page: gather, check the page's name against the
 * inputs, build the page in memory, replace the file, report the counts. The order matters, since
 * the check needs the list of files that gathering fills in and must pass before anything is
 * replaced. Each failure ends the run with status 1.
 */
#include "page/sweep_report.h"

#include <array>

#include "page/sweep.h"
#include "page/sweep_page.h"
#include "system/file_identity.h"
#include "system/file_replace.h"
#include "text/system_reason.h"
#include "text/texts.h"

namespace tormil {

int writeSweepReport(const std::string& pageFile, const std::vector<std::string>& recordFiles,
                     int threads, TextWriter& diagnostics) {
    Sweep sweep;
    // The message is already on diagnostics by then, so none is added here.
    if (!gatherSweep(recordFiles, threads, diagnostics, sweep)) {
        return 1;
    }
    // The page is made from these files; replacing one would lose it.
    const FileIdentity page = identifyFile(pageFile);
    for (const std::string& input : sweep.filesRead) {
        // Compares the files' identities rather than the names as typed. The message gives both
        // names, as they may differ.
        if (page.sameFile(identifyFile(input))) {
            diagnostics.writeText(texts::systemError);
            diagnostics.writeText(texts::pageOpen);
            diagnostics.writeName(pageFile);
            diagnostics.writeText(texts::pageSameAsInput);
            diagnostics.writeName(input);
            diagnostics.writeText(texts::outputSameClose);
            diagnostics.flush();
            return 1;
        }
    }
    // As it is: the page's lines end in LF on every system.
    if (const int error = replaceWhole(pageFile, sweepPageHtml(sweep), WriteMode::binary);
        error != 0) {
        diagnostics.writeText(texts::systemError);
        diagnostics.writeName(pageFile);
        diagnostics.writeText(texts::notWritten);
        writeSystemReason(diagnostics, error);
        diagnostics.writeText(texts::reasonClose);
        diagnostics.flush();
        return 1;
    }
    std::array<std::int64_t, 4> counts{};
    for (const SweepJob& job : sweep.jobs) {
        // Indexes by the enumerator's own value, so this relies on ok, failed, skipped and notRun
        // being 0 to 3 in that order, the order in which counts is read below.
        ++counts[static_cast<std::size_t>(job.record.outcome)];
    }
    diagnostics.writeText(texts::pageWritten);
    diagnostics.writeName(pageFile);
    diagnostics.writeText(texts::pageJobs);
    diagnostics.writeInt(static_cast<std::int64_t>(sweep.jobs.size()));
    diagnostics.writeText(texts::pageOk);
    diagnostics.writeInt(counts[0]);
    diagnostics.writeText(texts::pageFailed);
    diagnostics.writeInt(counts[1]);
    diagnostics.writeText(texts::pageSkipped);
    diagnostics.writeInt(counts[2]);
    diagnostics.writeText(texts::pageNotRun);
    diagnostics.writeInt(counts[3]);
    if (sweep.superseded > 0) {
        diagnostics.writeText(texts::pageSuperseded);
        diagnostics.writeInt(sweep.superseded);
    }
    diagnostics.writeText(texts::pageWrittenClose);
    diagnostics.flush();
    return 0;
}

}  // namespace tormil
