#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "job/job_status.h"
#include "text/text_writer.h"

namespace tormil {

// Where a job's output files go: straight to their destinations, or held
// back in memory until the job may write them (a job run ahead of its turn in
// a batch).
//
// A held-back file notes how much the job had written to its console and
// diagnostics writers when the file was created, so that a file that cannot
// be created when it is finally written can end the job at the very point
// where creating it would have ended it.
class OutputSink {
  public:
    struct HeldFile {
        std::string name;
        std::string bytes;
        std::size_t consoleLength = 0;
        std::size_t diagnosticsLength = 0;
    };

    // Straight to disk (TextWriter::createFile).
    static OutputSink direct();
    // Held back; console and diagnostics are the job's own memory writers
    // and must outlive the sink.
    static OutputSink held(const TextWriter& console, const TextWriter& diagnostics);

    // A writer for the named file.
    TextWriter create(const std::string& name);

    // Ends the file that create(name) began: closes the writer and, when it
    // failed at any point, reports the file as not written on console and
    // fails the job.
    JobStatus commit(TextWriter& writer, const std::string& name, TextWriter& console);

    // A whole file at once: create(name), content to write it, commit.
    JobStatus write(const std::string& name, const std::function<void(TextWriter&)>& content,
                    TextWriter& console);

    // The files held back so far, in the order of creation; complete once
    // their writers have been closed. Always empty for a direct sink.
    const std::deque<HeldFile>& heldFiles() const { return files_; }

  private:
    OutputSink(const TextWriter* console, const TextWriter* diagnostics)
        : console_(console), diagnostics_(diagnostics) {}

    const TextWriter* console_;  // null: a direct sink
    const TextWriter* diagnostics_;
    std::deque<HeldFile> files_;  // a deque, so that writers may point into it
};

}  // namespace tormil
