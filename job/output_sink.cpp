#include "job/output_sink.h"

#include <cerrno>
#include <utility>

#include "job/job_messages.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tormil {

OutputSink OutputSink::inTurn() {
    return OutputSink(false, nullptr, nullptr);
}

OutputSink OutputSink::ahead(const TextWriter& console, const TextWriter& diagnostics) {
    return OutputSink(true, &console, &diagnostics);
}

OutputSink::~OutputSink() {
    discard();
}

TextWriter OutputSink::create(const std::string& name, Use use) {
    if ((!held_ && use == Use::watched) || !replaceable(name)) {
        return TextWriter::createFile(name);
    }
    Replacement replacement;
    int error = 0;
    std::FILE* file = replacement.create(name, error);
    if (file == nullptr) {
        // A file that may be written where no file may be created beside it
        // (a directory that is not writable) is written in place, as it
        // always was. A job ahead of its turn may not do that; the batch runs
        // such a job in its turn (see replacementPossible), so that it fails
        // here only where the directory changed meanwhile.
        if (!held_ && replacement.inPlaceInstead()) {
            return TextWriter::createFile(name);
        }
        return TextWriter::notOpened(error);
    }
    HeldFile& held = files_.emplace_back();
    held.name = name;
    held.replacement = std::move(replacement);
    if (held_) {
        held.consoleLength = console_->contents().size();
        held.diagnosticsLength = diagnostics_->contents().size();
    }
    return TextWriter::onFile(file);
}

JobStatus OutputSink::commit(TextWriter& writer, const std::string& name, TextWriter& console) {
    auto entry = files_.end();
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->name == name && !it->complete) {
            entry = it;
        }
    }
    const bool written = writer.close();
    int error = writer.failureError();
    // A file whose bytes do not reach the disk is not written either; it
    // is flushed here, on the job's own thread, so that a job run ahead of
    // its turn has nothing left but the rename at its release.
    if (written && (entry == files_.end() || entry->replacement.flush(error))) {
        if (entry != files_.end()) {
            entry->complete = true;
        }
        return JobStatus::done;
    }
    if (entry != files_.end()) {
        entry->replacement.abandon();
        files_.erase(entry);
    }
    reportNotWritten(console, name, error);
    return JobStatus::failed;
}

JobStatus OutputSink::write(const std::string& name,
                            const std::function<void(TextWriter&)>& content, TextWriter& console) {
    TextWriter out = create(name);
    content(out);
    return commit(out, name, console);
}

OutputSink::ReleaseFailure OutputSink::release() {
    ReleaseFailure failure;
    for (HeldFile& file : files_) {
        if (failure.failed || !file.complete) {
            file.replacement.abandon();
            continue;
        }
        int error = 0;
        if (!file.replacement.complete(error)) {
            failure = {true, &file, error};
        }
    }
    return failure;
}

JobStatus OutputSink::settle(JobStatus status, TextWriter& console) {
    const ReleaseFailure failure = release();
    if (failure.failed) {
        reportNotWritten(console, failure.file->name, failure.error);
        return JobStatus::failed;
    }
    return status;
}

void OutputSink::discard() {
    for (HeldFile& file : files_) {
        file.replacement.abandon();
    }
    files_.clear();
}

std::size_t OutputSink::jobsWithinDescriptors() {
#ifdef _WIN32
    return static_cast<std::size_t>(-1);
#else
    // A job holds at most four files, two descriptors each, and has one
    // more open while it reads and one while it writes; the rest of the
    // program keeps a few dozen.
    constexpr std::size_t kPerJob = 10;
    constexpr std::size_t kReserved = 64;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return static_cast<std::size_t>(-1);
    }
    const auto open = static_cast<std::size_t>(limit.rlim_cur);
    return open > kReserved + kPerJob ? (open - kReserved) / kPerJob : 1;
#endif
}

}  // namespace tormil
