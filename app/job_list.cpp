#include "app/job_list.h"

#include <utility>

namespace tormil {

JobList::JobList(const std::string& listFile) : reader_(TextReader::openFile(listFile)) {
    reader_->readInt(count_);
}

JobList::JobList(JobNames jobs) : names_(std::move(jobs.names)), count_(jobs.count) {}

const std::string& JobList::next() {
    if (reader_) {
        repeating_ = !reader_->readName(name_);
    } else if (nextName_ < names_.size()) {
        name_ = names_[nextName_++];
        repeating_ = false;
    } else {
        repeating_ = true;
    }
    return name_;
}

}  // namespace tormil
