#include "job/output_sink.h"

#include <cerrno>

#include "job/job_messages.h"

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
    std::FILE* file = createReplacement(name, replacement, error);
    if (file == nullptr) {
        // A file that may be written where no file may be created beside it
        // (a directory that is not writable) is written in place, as it
        // always was. A job ahead of its turn may not do that; the batch runs
        // such a job in its turn (see replacementPossible), so that it fails
        // here only where the directory changed meanwhile.
        if (!held_ && (error == EACCES || error == EPERM)) {
            return TextWriter::createFile(name);
        }
        return TextWriter::notOpened(error);
    }
    HeldFile& held = files_.emplace_back();
    held.name = name;
    held.replacement = replacement;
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
    if (writer.close()) {
        if (entry != files_.end()) {
            entry->complete = true;
        }
        return JobStatus::done;
    }
    if (entry != files_.end()) {
        abandonReplacement(entry->replacement);
        files_.erase(entry);
    }
    reportNotWritten(console, name, writer.failureError());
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
            abandonReplacement(file.replacement);
            continue;
        }
        int error = 0;
        if (!completeReplacement(file.replacement, error)) {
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
        abandonReplacement(file.replacement);
    }
    files_.clear();
}

}  // namespace tormil
