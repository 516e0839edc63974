#include "job/output_sink.h"

#include "job/job_messages.h"

namespace tormil {

OutputSink OutputSink::direct() {
    return OutputSink(nullptr, nullptr);
}

OutputSink OutputSink::held(const TextWriter& console, const TextWriter& diagnostics) {
    return OutputSink(&console, &diagnostics);
}

TextWriter OutputSink::create(const std::string& name) {
    if (console_ == nullptr) {
        return TextWriter::createFile(name);
    }
    HeldFile& file = files_.emplace_back();
    file.name = name;
    file.consoleLength = console_->contents().size();
    file.diagnosticsLength = diagnostics_->contents().size();
    return TextWriter::staged(&file.bytes);
}

JobStatus OutputSink::commit(TextWriter& writer, const std::string& name, TextWriter& console) {
    if (!writer.close()) {
        reportNotWritten(console, name, writer.failureReason());
        return JobStatus::failed;
    }
    return JobStatus::done;
}

JobStatus OutputSink::write(const std::string& name,
                            const std::function<void(TextWriter&)>& content, TextWriter& console) {
    TextWriter out = create(name);
    content(out);
    return commit(out, name, console);
}

}  // namespace tormil
