#include "app/job_list.h"

#include "text/system_reason.h"
#include "text/texts.h"

namespace tormil {

JobList::JobList(const std::string& listFile)
    : file_(listFile), reader_(TextReader::openFile(listFile)) {
    if (!reader_.opened()) {
        problem_ = Problem::notOpened;
        return;
    }
    // A read that counts no digit fails (and leaves the count 0).
    reader_.readInt(count_);
    if (reader_.failedFlag()) {
        problem_ = Problem::noCount;
    }
}

const std::string& JobList::next() {
    reader_.readName(name_);
    return name_;
}

void reportListProblem(TextWriter& diagnostics, const JobList& list, bool failure) {
    diagnostics.writeText(failure ? texts::systemError : texts::warning);
    diagnostics.writeText(texts::listFileLabel);
    diagnostics.writeName(list.file());
    if (list.problem() == JobList::Problem::notOpened) {
        diagnostics.writeText(texts::listNotOpened);
        writeSystemReason(diagnostics, list.openError());
        diagnostics.writeText(texts::listReasonClose);
    } else {
        diagnostics.writeText(texts::listNoCount);
    }
    if (!failure) {
        diagnostics.writeText(texts::noJobRun);
    }
    diagnostics.endLine();
}

}  // namespace tormil
