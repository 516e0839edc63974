#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "job/job_status.h"
#include "system/file_replace.h"
#include "text/text_writer.h"

namespace tormil {

// Where a job's output files go, so that each is replaced whole or not at
// all (see system/file_replace.h): every file is written to a temporary file
// beside it and renamed over it once complete, flushed and closed with every
// error checked. A file that is not a regular one (a device, a FIFO) is
// written to directly.
//
// A job keeps its complete files in their temporaries until it has ended:
// then release() renames them all, in the order they were created. So a job
// that is stopped (or called off) leaves every file at its previous version,
// and a job that fails leaves the new versions of the files it completed, as
// it always has. A job in its turn writes its learning-status log in place
// as it grows, since people watch it; a job run ahead of its turn in a batch
// keeps the log in a temporary too, and its release waits for its turn,
// which is then only the renames: its output holds no memory meanwhile.
//
// Temporary files that are not renamed are removed by discard() and when
// the sink goes.
class OutputSink {
  public:
    // How a file is used while it is written.
    enum class Use {
        whole,    // complete before anyone looks at it
        watched,  // the learning-status log: in its turn, written in place
    };

    // A file of a job run ahead of its turn. It notes how much the job had
    // written to its console and diagnostics writers when the file was
    // created, so that a file that cannot be renamed when its turn comes
    // can end the job at the very point where creating it would have ended
    // it.
    struct HeldFile {
        std::string name;
        Replacement replacement;
        std::size_t consoleLength = 0;
        std::size_t diagnosticsLength = 0;
        bool complete = false;  // committed, and renamed at release
    };

    // What release() met: nothing (failed is false), or the first file that
    // could not be renamed, with the system's error number.
    struct ReleaseFailure {
        bool failed = false;
        const HeldFile* file = nullptr;
        int error = 0;
    };

    // For a job in its turn.
    static OutputSink inTurn();
    // For a job run ahead of its turn; console and diagnostics are the job's
    // own memory writers and must outlive the sink.
    static OutputSink ahead(const TextWriter& console, const TextWriter& diagnostics);

    OutputSink(OutputSink&&) noexcept = default;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;
    ~OutputSink();

    // A writer for the named file. A file that cannot be created gives a
    // writer that has failed, with the reason; commit then reports it.
    TextWriter create(const std::string& name, Use use = Use::whole);

    // Ends the file that create(name) began: closes the writer, and keeps
    // the file for release(). When the writer failed at any point, the file
    // is reported as not written on console, its temporary removed, and the
    // job fails.
    JobStatus commit(TextWriter& writer, const std::string& name, TextWriter& console);

    // A whole file at once: create(name), content to write it, commit.
    JobStatus write(const std::string& name, const std::function<void(TextWriter&)>& content,
                    TextWriter& console);

    // Renames every complete file over its destination, in the order of
    // creation; stops at the first that cannot be renamed and removes the
    // temporaries of the rest.
    ReleaseFailure release();

    // Ends a job that ran in its turn: release(), with a file that cannot be
    // renamed reported on console as not written, which fails the job.
    // Returns status, or failed.
    JobStatus settle(JobStatus status, TextWriter& console);

    // Removes every temporary file not yet renamed.
    void discard();

    // How many jobs may hold their files at once (see ahead): each of their
    // complete files keeps its temporary open until it is renamed, and the
    // process may have only so many files open (RLIMIT_NOFILE). At least 1.
    static std::size_t jobsWithinDescriptors();

  private:
    OutputSink(bool held, const TextWriter* console, const TextWriter* diagnostics)
        : held_(held), console_(console), diagnostics_(diagnostics) {}

    bool held_;
    const TextWriter* console_;
    const TextWriter* diagnostics_;
    std::deque<HeldFile> files_;  // in the order of creation
};

}  // namespace tormil
