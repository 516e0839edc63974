#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/job_messages.h"
#include "job/job_status.h"
#include "job/warning_policy.h"
#include "numeric/network.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "text/texts.h"

namespace tormil {

// Opens a job file for its settings. One that cannot be opened, a name with a
// NUL byte among them (the system would open what comes before it, another
// file), is reported on console with notOpened, the job kind's own text, and
// why on diagnostics; the reader returned has then not opened.
TextReader openJobFile(const std::string& jobFile, const Text& notOpened, TextWriter& console,
                       TextWriter& diagnostics);

// Reads the settings of a job file in file order and remembers the first one
// for which the file yields no value (a read that stores nothing). Every read
// follows the reader's own rules, so after a failed read the later settings
// are left as they were.
//
// It also remembers the first setting whose token its read did not take
// whole ("2e3" or "3.5" as a count, "abc" anywhere): the read either stored
// nothing or left the rest of the token for the settings after it, so when
// reading fails, that setting is the one to blame, and it is named with its
// token quoted. When every setting gets a value, such tokens change nothing.
//
// Warnings about the job file go to diagnostics as the settings are read;
// what they do to the job is the policy's (see finish).
class SettingsReader {
  public:
    // jobFile names the file in messages; job and diagnostics must outlive
    // the reader.
    SettingsReader(TextReader& job, std::string_view jobFile, TextWriter& diagnostics,
                   WarningPolicy warnings = WarningPolicy::goOn)
        : job_(job), jobFile_(jobFile), diagnostics_(diagnostics), policy_(warnings) {}

    // A whole number. One written with a leading 0 followed by a digit reads
    // as octal ("0150" is 104, and "08" stops after its 0): that gets a
    // warning with the value read.
    void count(std::int32_t& value, const Text& setting);
    void real(double& value, const Text& setting);
    // A name that holds a NUL byte is refused: no system call can take it
    // whole, and the reports would show what the job did not use. It counts
    // as a setting that got no value, and nothing after it is read.
    void name(std::string& value, const Text& setting);

    // The first setting that got no value, or nullptr when all did.
    const Text* missing() const { return missing_; }

    // After the last setting: fails when a setting got no value, naming the
    // first malformed one with its token or, when there was none, the first
    // one without a value; otherwise as checkShapeCounts does, and then as
    // judgeWarnings does with the warnings given. Once the program has been
    // asked to stop, which cuts short a read that waits, it fails without a
    // word.
    JobStatus finish(TextWriter& console, const NetworkShape& shape) const;

  private:
    // Whether a read is still worth making: not once a name was refused.
    bool reading() const { return !refused_; }
    // Notes what the read of setting just did.
    void note(bool stored, const Text& setting, const TextReader::Token& token);
    void noteMalformed(const Text& setting, std::string_view head, bool longer);

    TextReader& job_;
    std::string_view jobFile_;
    TextWriter& diagnostics_;
    WarningPolicy policy_;
    std::int64_t warnings_ = 0;
    const Text* missing_ = nullptr;
    const Text* malformed_ = nullptr;
    QuotedToken malformedToken_;
    bool refused_ = false;
};

// Fails, naming the first negative one, when a count of the shape is below
// zero; they are checked as data count, input, hidden and output units.
JobStatus checkShapeCounts(TextWriter& console, std::string_view jobFile,
                           const NetworkShape& shape);

}  // namespace tormil
