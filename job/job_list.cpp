/*
 * Hands out a batch's job names one at a time, from a reader or from a vector. Whether reader_ is
 * set decides the source for next(), which keeps the latest name in name_ and so can repeat it.
 * The count and any problem are settled when the list is built; a reader's names are read only on
 * demand.
 */
#include "job/job_list.h"

#include <utility>

#include "text/system_reason.h"
#include "text/texts.h"

namespace tormil {

JobList::JobList(const std::string& listFile)
    : file_(listFile), reader_(TextReader::openFile(listFile)) {
    if (!reader_->opened()) {
        problem_ = Problem::notOpened;
        return;
    }
    // A read that counts no digit fails (and leaves the count 0).
    reader_->readInt(count_);
    if (reader_->failedFlag()) {
        problem_ = Problem::noCount;
    }
}

JobList JobList::fromBytes(std::string_view bytes, std::string listFile) {
    // Starts from the in-memory form, which opens no file; setting reader_ then makes next() read
    // from the bytes.
    JobList list(JobNames{}, std::move(listFile));
    list.reader_.emplace(TextReader::fromBytes(bytes));
    list.reader_->readInt(list.count_);
    if (list.reader_->failedFlag()) {
        list.problem_ = Problem::noCount;
    }
    return list;
}

JobList::JobList(JobNames jobs, std::string fromFile)
    : file_(std::move(fromFile)), names_(std::move(jobs.names)), count_(jobs.count) {}

const std::string& JobList::next() {
    if (reader_) {
        repeating_ = !reader_->readName(name_);
    } else if (nextName_ < names_.size()) {
        // With names a and b, three calls give a, b, b, and the third sets repeating_.
        name_ = names_[nextName_++];
        repeating_ = false;
    } else {
        repeating_ = true;
    }
    return name_;
}

void reportListProblem(TextWriter& diagnostics, const JobList& list, bool failure) {
    diagnostics.writeText(failure ? texts::systemError : texts::warning);
    diagnostics.writeText(texts::listFileLabel);
    diagnostics.writeName(list.file());
    // Anything but notOpened is worded as a missing count, so call this only when problem() is not
    // none.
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
