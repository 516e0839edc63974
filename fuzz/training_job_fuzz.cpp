// A training job over a fuzzed job file and fuzzed teacher files.
//
// Input: the job file, a NUL byte, the teacher input file, a NUL byte, the
// teacher output file. The teacher files are written under the names the job
// file gives. Jobs that would write outside the scratch directory, or whose
// arrays or work exceed the fuzzing bounds without being refused by the job
// itself, are skipped.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "numeric/random_generator.h"
#include "tests/support/job_runner.h"
#include "text/text_writer.h"
#include "training/training_job.h"

using namespace tormil;
using tormil::fuzz::require;

namespace {

std::uint64_t work(const TrainingSettings& s) {
    const std::uint64_t steps =
        s.maxIterations > 0 ? static_cast<std::uint64_t>(s.maxIterations) : 0;
    const std::uint64_t perPass = TrainingJob(s).arrayDoubles() + 1;
    const std::uint64_t samples = static_cast<std::uint64_t>(s.shape.dataCount) + 1;
    // Capped before multiplying, as each factor may be large on its own.
    const std::uint64_t cap = fuzz::kMaxWork + 1;
    return std::min(cap, std::min(cap, steps + 1) * std::min(cap, samples)) *
           std::min(cap, perPass);
}

// Lines and tab-separated values of a weights file for the job's shape.
bool weightsFileFits(const std::string& bytes, const NetworkShape& n) {
    const std::int64_t lines = (n.inputUnits > 0 ? n.hiddenUnits : 0) + n.hiddenUnits +
                               (n.hiddenUnits > 0 ? n.outputUnits : 0) + n.outputUnits;
    const std::int64_t tabs =
        std::int64_t{n.hiddenUnits} * (n.inputUnits > 0 ? n.inputUnits - 1 : 0) +
        std::int64_t{n.outputUnits} * (n.hiddenUnits > 0 ? n.hiddenUnits - 1 : 0);
    return std::count(bytes.begin(), bytes.end(), '\n') == lines &&
           std::count(bytes.begin(), bytes.end(), '\t') == tabs;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratchDirectory();
    return 0;
}

namespace {

// Everything one run of a job gave: its status, console texts and files.
std::string outcome(JobStatus status, const TextWriter& console, const TextWriter& diagnostics,
                    const TrainingSettings& n) {
    std::string all = status == JobStatus::done ? "done\n" : "failed\n";
    all += console.contents() + "\n" + diagnostics.contents() + "\n";
    for (const std::string* name : {&n.reportFile, &n.statusFile, &n.weightsFile}) {
        all += *name + (fuzz::fileExists(*name) ? ":\n" + fuzz::readFile(*name) : " missing\n");
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::splitParts(data, size, 3);
    fuzz::clearWorkingDirectory();
    const std::string jobFile = "job.txt";
    fuzz::writeFile(jobFile, parts[0]);

    // Look at the job first, with the job's own reading of its settings.
    TrainingSettings probe;
    TextWriter probeConsole = TextWriter::memory();
    const bool readable =
        readTrainingSettings(jobFile, probeConsole, probeConsole, probe) == JobStatus::done;
    if (readable) {
        if (!fuzz::admitted({&probe.teacherInputFile, &probe.teacherOutputFile, &probe.weightsFile,
                             &probe.reportFile, &probe.statusFile},
                            TrainingJob(probe).arrayDoubles(), work(probe))) {
            return -1;
        }
    }
    // The job file and, for a job whose settings were read, its two data
    // files; written again before the second run, which starts from an empty
    // directory.
    const auto writeInputs = [&] {
        fuzz::writeFile(jobFile, parts[0]);
        if (readable) {
            fuzz::writeFile(probe.teacherInputFile, parts[1]);
            fuzz::writeFile(probe.teacherOutputFile, parts[2]);
        }
    };
    writeInputs();

    RandomGenerator generator;
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    const JobStatus status = tormil::testing::trainFromFile(jobFile, generator, console, diagnostics);
    const std::string fast = outcome(status, console, diagnostics, probe);

    // The reference engine, from the same files, gives the same bytes.
    fuzz::clearWorkingDirectory();
    writeInputs();
    {
        ComputeOptions reference;
        reference.engine = Engine::reference;
        TextWriter console2 = TextWriter::memory();
        TextWriter diagnostics2 = TextWriter::memory();
        const JobStatus status2 =
            tormil::testing::trainFromFile(jobFile, generator, console2, diagnostics2, reference);
        require(outcome(status2, console2, diagnostics2, probe) == fast,
                "the fast and the reference engine give the same bytes");
    }

    if (status == JobStatus::failed) {
        fuzz::requireFailureMessage(console.contents());
    } else {
        require(readable, "a job whose settings cannot be read does not run");
        require(console.contents().empty(), "a job that runs writes nothing to the console");
        require(fuzz::fileExists(probe.reportFile) && fuzz::fileExists(probe.statusFile) &&
                    fuzz::fileExists(probe.weightsFile),
                "a job that runs leaves its three output files");
        require(weightsFileFits(fuzz::readFile(probe.weightsFile), probe.shape),
                "the weights file has a line per unit and a tab between values");
    }
    return 0;
}
