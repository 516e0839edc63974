// The whole console dialogue over arbitrary bytes on standard input, in a
// working directory with small training and evaluation batches.
//
// Input: the bytes of standard input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/menu.h"
#include "batch/batch.h"
#include "fuzz/fuzz_support.h"
#include "text/console.h"
#include "text/texts.h"

using namespace tormil;
using tormil::fuzz::require;

namespace {

// A 2-3-1 and a 3-2-2 training job (the first listed twice), their targets
// inside (0, 1) so that nothing is warned of, and two evaluation jobs over
// weights that no training job here writes, so that every run starts from
// the same files. Every job uses each of its data files whole, as a file
// with values left over is warned of too.
void writeBatches() {
    fuzz::writeFile("repeat.txt", "3 a.txt b.txt a.txt\n");
    fuzz::writeFile("a.txt",
                    "20 0.001 4 2 3 1 ain.txt aout.txt aw.txt arep.txt alog.txt\n"
                    "1.0 0.9 0.9 0.5 0.5\n");
    fuzz::writeFile("ain.txt", "0 0\n0 1\n1 0\n1 1\n");
    fuzz::writeFile("aout.txt", "0.1\n0.9\n0.9\n0.1\n");
    fuzz::writeFile("b.txt",
                    "10 0 2 3 2 2 bin.txt bout.txt bw.txt brep.txt blog.txt\n"
                    "0.5 1 1 0.3 0.3\n");
    fuzz::writeFile("bin.txt", "0.1 0.2 0.3 0.4 0.5 0.6\n");
    fuzz::writeFile("bout.txt", "0.9 0.1 0.1 0.9\n");
    fuzz::writeFile("calrep.txt", "2 ea.txt eb.txt\n");
    fuzz::writeFile("ea.txt", "4 2 3 1 ain.txt ew.txt eares.txt earep.txt 1.0\n");
    fuzz::writeFile("ew.txt", "0.1\t-0.2\n0.3\t0.4\n-0.5\t0.6\n0.1\n0.2\n0.3\n1\t-1\t0.5\n-0.25\n");
    fuzz::writeFile("eb.txt", "3 2 3 1 bin.txt ew.txt ebres.txt ebrep.txt 0.5\n");
}

bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratchDirectory();
    writeBatches();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeFile("stdin.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    std::FILE* in = std::fopen("stdin.txt", "rb");
    char* outBytes = nullptr;
    std::size_t outSize = 0;
    char* errBytes = nullptr;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outBytes, &outSize);
    std::FILE* err = open_memstream(&errBytes, &errSize);
    require(in != nullptr && out != nullptr && err != nullptr, "the console streams open");

    int status = -1;
    {
        Console console(out, err, in, Encoding::cp932);
        status = runMenu(console, [&](MenuChoice choice) {
            return choice == MenuChoice::training ? runTrainingBatch(console, BatchOptions{})
                                                  : runEvaluationBatch(console, BatchOptions{});
        });
        console.out.flush();
        console.err.flush();
    }
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    const std::string dialogue(outBytes, outSize);
    const std::string diagnostics(errBytes, errSize);
    std::free(outBytes);
    std::free(errBytes);

    const std::string start = std::string(texts::banner.cp932) + std::string(texts::menu.cp932);
    require(dialogue.compare(0, start.size(), start) == 0, "the dialogue starts with the menu");
    // Standard error holds the jobs' summaries, one line each, and nothing
    // else: no warning, no failure.
    for (std::size_t at = 0; at < diagnostics.size();) {
        const std::size_t end = diagnostics.find('\n', at);
        require(end != std::string::npos, "standard error ends its lines");
        const std::string_view line(diagnostics.data() + at, end - at);
        require(line.rfind(texts::trainingSummary.cp932, 0) == 0 ||
                    line.rfind(texts::evaluationSummary.cp932, 0) == 0,
                "the bundled jobs give their summaries and no warning");
        at = end + 1;
    }
    if (status == 0) {
        require(endsWith(dialogue, std::string(texts::closing.cp932) + "\n"),
                "a run that ends normally ends with the closing line");
        require(dialogue.find(texts::allDone.cp932) != std::string::npos,
                "a run that ends normally has run its batch to the end");
    } else {
        require(status == 1, "the exit status is 0 or 1");
        require(endsWith(dialogue, std::string(texts::inputEnded.cp932) + "\n"),
                "with these jobs only the end of input fails a run");
    }
    return 0;
}
