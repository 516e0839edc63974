// An evaluation job over a fuzzed job file, weights file and input file.
//
// Input: the job file, a NUL byte, the weights file, a NUL byte, the input
// data file. The two data files are written under the names the job file
// gives. Jobs that would write outside the scratch directory, or whose arrays
// or work exceed the fuzzing bounds without being refused by the job itself,
// are skipped.
#include <algorithm>
#include <cstdint>
#include <string>

#include "evaluation/evaluation_job.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/job_runner.h"
#include "text/text_writer.h"

using namespace tormil;
using tormil::fuzz::require;

namespace {

std::uint64_t work(const EvaluationSettings& s) {
    const std::uint64_t cap = fuzz::kMaxWork + 1;
    const std::uint64_t samples = static_cast<std::uint64_t>(s.shape.dataCount) + 1;
    return std::min(cap, samples) * std::min(cap, EvaluationJob(s).arrayDoubles() + 1);
}

// Everything one run of a job gave: its status, console texts and files.
std::string outcome(JobStatus status, const TextWriter& console, const TextWriter& diagnostics,
                    const EvaluationSettings& n) {
    std::string all = status == JobStatus::done ? "done\n" : "failed\n";
    all += console.contents() + "\n" + diagnostics.contents() + "\n";
    for (const std::string* name : {&n.reportFile, &n.resultFile}) {
        all += *name + (fuzz::fileExists(*name) ? ":\n" + fuzz::readFile(*name) : " missing\n");
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::splitParts(data, size, 3);
    fuzz::clearWorkingDirectory();
    const std::string jobFile = "job.txt";
    fuzz::writeFile(jobFile, parts[0]);

    EvaluationSettings probe;
    TextWriter probeConsole = TextWriter::memory();
    const bool readable =
        readEvaluationSettings(jobFile, probeConsole, probeConsole, probe) == JobStatus::done;
    if (readable) {
        if (!fuzz::admitted(
                {&probe.inputFile, &probe.weightsFile, &probe.resultFile, &probe.reportFile},
                EvaluationJob(probe).arrayDoubles(), work(probe))) {
            return -1;
        }
    }
    // The job file and, for a job whose settings were read, its two data
    // files; written again before the second run, which starts from an empty
    // directory.
    const auto writeInputs = [&] {
        fuzz::writeFile(jobFile, parts[0]);
        if (readable) {
            fuzz::writeFile(probe.weightsFile, parts[1]);
            fuzz::writeFile(probe.inputFile, parts[2]);
        }
    };
    writeInputs();

    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    const JobStatus status = tormil::testing::evaluateFromFile(jobFile, console, diagnostics);
    const std::string fast = outcome(status, console, diagnostics, probe);

    // The reference engine, from the same files, gives the same bytes.
    fuzz::clearWorkingDirectory();
    writeInputs();
    {
        ComputeOptions reference;
        reference.engine = Engine::reference;
        TextWriter console2 = TextWriter::memory();
        TextWriter diagnostics2 = TextWriter::memory();
        const JobStatus status2 = tormil::testing::evaluateFromFile(jobFile, console2, diagnostics2, reference);
        require(outcome(status2, console2, diagnostics2, probe) == fast,
                "the fast and the reference engine give the same bytes");
    }

    if (status == JobStatus::failed) {
        fuzz::requireFailureMessage(console.contents());
    } else {
        require(readable, "a job whose settings cannot be read does not run");
        require(console.contents().empty(), "a job that runs writes nothing to the console");
        require(fuzz::fileExists(probe.reportFile) && fuzz::fileExists(probe.resultFile),
                "a job that runs leaves its two output files");
        // The result file is written last, so nothing else can have replaced it.
        const std::string results = fuzz::readFile(probe.resultFile);
        const NetworkShape& shape = probe.shape;
        const std::int64_t lines = shape.outputUnits > 0 ? shape.dataCount : 0;
        const std::int64_t tabs =
            std::int64_t{shape.dataCount} * (shape.outputUnits > 0 ? shape.outputUnits - 1 : 0);
        require(std::count(results.begin(), results.end(), '\n') == lines &&
                    std::count(results.begin(), results.end(), '\t') == tabs,
                "the result file has a line per sample and a tab between outputs");
    }
    return 0;
}
