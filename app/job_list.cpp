#include "app/job_list.h"

namespace tormil {

JobList::JobList(const std::string& listFile) : reader_(TextReader::openFile(listFile)) {
    reader_.readInt(count_);
}

const std::string& JobList::next() {
    reader_.readName(name_);
    return name_;
}

}  // namespace tormil
