#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/job_status.h"
#include "numeric/network.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "text/texts.h"

namespace tormil {

// Reads the settings of a job file in file order and remembers the first one
// for which the file yields no value (a read that stores nothing). Every read
// follows the reader's own rules, so after a failed read the later settings
// are left as they were and the first of them is the one reported.
class SettingsReader {
  public:
    explicit SettingsReader(TextReader& job) : job_(job) {}

    void count(std::int32_t& value, const Text& setting) { note(job_.readInt(value), setting); }
    void real(double& value, const Text& setting) { note(job_.readReal(value), setting); }
    void name(std::string& value, const Text& setting) { note(job_.readName(value), setting); }

    // The first setting that got no value, or nullptr when all did.
    const Text* missing() const { return missing_; }

    // After the last setting: fails, naming it, when a setting got no value,
    // and otherwise as checkShapeCounts does.
    JobStatus finish(TextWriter& console, std::string_view jobFile, const NetworkShape& shape) const;

  private:
    void note(bool stored, const Text& setting) {
        if (!stored && missing_ == nullptr) {
            missing_ = &setting;
        }
    }

    TextReader& job_;
    const Text* missing_ = nullptr;
};

// Fails, naming the first negative one, when a count of the shape is below
// zero; they are checked as data count, input, hidden and output units.
JobStatus checkShapeCounts(TextWriter& console, std::string_view jobFile,
                           const NetworkShape& shape);

}  // namespace tormil
