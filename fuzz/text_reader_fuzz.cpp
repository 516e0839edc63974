// Every kind of read, in an order the input chooses, over arbitrary bytes;
// the same reads over the same bytes held in memory, in a file and on a
// console stream must agree, and each must keep the reader's promises. Each
// runs once as it is and once looking at the last token after every step,
// which must tell the same everywhere and change none of the reads.
//
// Input: one byte n, then n bytes each choosing one operation, then the text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "text/number_format.h"
#include "text/text_reader.h"

using tormil::TextReader;
using tormil::fuzz::require;

namespace {

// What one operation gave.
struct Step {
    // The operation byte modulo 5: 0 readInt, 1 readReal, 2 readName, 3 discardLine, 4 readChar.
    int kind = 0;
    // The return value of the three reads; it stays false for discardLine and readChar.
    bool stored = false;
    bool end = false;
    bool failed = false;
    std::int32_t intValue = 0;
    // Kept as bits so that the comparison of steps tells -0.0 from 0.0.
    std::uint64_t realBits = 0;
    std::string name;
    int character = 0;
    // What lastToken told after the step, when it was asked.
    bool tokenStarted = false;
    bool tokenWhole = true;
    std::string tokenHead;
    bool tokenLonger = false;

    // Compares every field, so a field added here is checked across the readers at once; one
    // filled from lastToken must also be reset in withoutTokens.
    bool operator==(const Step&) const = default;
};

// The steps without what lastToken told.
std::vector<Step> withoutTokens(std::vector<Step> steps) {
    // The values set here are the defaults of Step, which is what a run that never looked leaves
    // in these fields.
    for (Step& step : steps) {
        step.tokenStarted = false;
        step.tokenWhole = true;
        step.tokenHead.clear();
        step.tokenLonger = false;
    }
    return steps;
}

bool isSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

std::uint64_t bitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Applies the operations in order to one reader and records a Step for each, checking the promises
// that hold for a single reader on the way. Agreement between readers is left to the caller, which
// compares the returned steps. The reader is used up, so each call needs a fresh one.
std::vector<Step> run(TextReader& reader, const std::vector<std::uint8_t>& operations,
                      bool look) {
    std::vector<Step> steps;
    for (const std::uint8_t op : operations) {
        Step step;
        step.kind = op % 5;
        // Taken before the operation, which may itself change the state of the reader.
        const bool goodBefore = reader.good();
        switch (step.kind) {
            case 0: {
                // Destinations start at a value no read stores on its own.
                std::int32_t v = 123456789;
                step.stored = reader.readInt(v);
                step.intValue = v;
                require(step.stored || v == 123456789,
                        "readInt that stores nothing keeps its value");
                require(goodBefore || !step.stored, "readInt on a reader that is not good stores");
                if (step.stored && reader.failedFlag()) {
                    require(v == 0, "readInt without a digit stores 0");
                }
                break;
            }
            case 1: {
                double v = 0.75;
                step.stored = reader.readReal(v);
                step.realBits = bitsOf(v);
                require(step.stored || bitsOf(v) == bitsOf(0.75),
                        "readReal that stores nothing keeps its value");
                require(goodBefore || !step.stored, "readReal on a reader that is not good stores");
                require(!std::isnan(v), "readReal never stores NaN");
                // An infinity may be stored, but it is left out of the round trip.
                if (step.stored && std::isfinite(v)) {
                    // What the writer makes of the value reads back to it within
                    // the six significant digits it keeps.
                    char text[tormil::kMaxRealText];
                    const std::size_t length = tormil::formatReal(v, text);
                    double back = 0.0;
                    TextReader again = TextReader::fromBytes(std::string_view(text, length));
                    require(again.readReal(back) && !again.failedFlag() && again.endFlag(),
                            "a written real is one token");
                    // Rounding to six digits is off by at most half a unit in the sixth, which
                    // weighs most when the leading digit is 1: 1.000005 may move by 5e-6, just
                    // inside 5.1e-6. Near the smallest subnormals the product rounds to 0, so the
                    // floor of 1e-323, two steps of the double grid, takes over.
                    require(std::fabs(back - v) <= std::max(5.1e-6 * std::fabs(v), 1e-323),
                            "a written real keeps six significant digits");
                }
                break;
            }
            case 2: {
                std::string v = "sentinel";
                step.stored = reader.readName(v);
                require(step.stored || v == "sentinel",
                        "readName that stores nothing keeps its value");
                require(goodBefore || !step.stored, "readName on a reader that is not good stores");
                if (step.stored) {
                    require(!v.empty(), "a name read is not empty");
                    for (const char c : v) {
                        require(!isSpace(static_cast<unsigned char>(c)),
                                "a name holds no white space");
                    }
                }
                step.name = v;
                break;
            }
            case 3:
                reader.discardLine();
                // Asked whatever the flags were before, so a failure left by an earlier read must
                // not outlast a discardLine that stops short of the end.
                require(reader.failedFlag() == reader.endFlag(),
                        "after discardLine the reader has failed exactly when it met the end");
                break;
            default:
                step.character = reader.readChar();
                require(step.character >= -1 && step.character <= 255,
                        "readChar gives a byte or -1");
                require(step.character != 0x1A, "0x1A ends the input");
                break;
        }
        // Stored before lastToken is called, so that the check below can tell whether looking
        // changed the flags.
        step.end = reader.endFlag();
        step.failed = reader.failedFlag();
        if (look) {
            const TextReader::Token token = reader.lastToken();
            require(reader.endFlag() == step.end && reader.failedFlag() == step.failed,
                    "lastToken leaves the flags alone");
            require(token.head.size() <= TextReader::kTokenHead, "the head is at most kTokenHead");
            require(std::none_of(token.head.begin(), token.head.end(),
                                 [](char c) { return isSpace(static_cast<unsigned char>(c)); }),
                    "the head holds no white space");
            require(!token.longer || token.head.size() == TextReader::kTokenHead,
                    "only a full head has more after it");
            require(token.started || (token.head.empty() && token.whole),
                    "no token, nothing told");
            require(!token.started || !token.head.empty(), "a token has a first byte");
            // The head is a prefix of the name: a name of exactly kTokenHead bytes has longer
            // false, one byte more makes it true.
            if (step.kind == 2 && step.stored) {
                require(token.whole && token.head == step.name.substr(0, token.head.size()) &&
                            token.longer == (step.name.size() > TextReader::kTokenHead),
                        "a name is its token, whole");
            }
            // A token told by an earlier step must be gone after discardLine, readChar or a read
            // that could not begin.
            if (step.kind > 2 || !goodBefore) {
                require(!token.started, "only a read that gets past its prefix starts a token");
            }
            step.tokenStarted = token.started;
            step.tokenWhole = token.whole;
            step.tokenHead = token.head;
            step.tokenLonger = token.longer;
        }
        // Kinds 3 and 4 are left out, since discardLine can leave a reader without its failure.
        if (!goodBefore && step.kind <= 2) {
            require(step.failed, "a read on a reader that is not good fails it");
        }
        steps.push_back(step);
    }
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tormil::fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // At most 63 operations. A first byte of 66 gives 2, so the input needs at least 3 bytes and
    // the text starts at data[3]; a shorter input is turned away before the subtraction below
    // could wrap.
    const std::size_t count = data[0] % 64;
    if (size < 1 + count) {
        // Tells libFuzzer to keep this input out of the corpus.
        return -1;
    }
    const std::vector<std::uint8_t> operations(data + 1, data + 1 + count);
    const std::string text(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

    tormil::fuzz::writeFile("text", text);
    // The memory reader sets the expected steps for each value of look, and the file and console
    // readers are held to them.
    for (const bool look : {false, true}) {
        TextReader memory = TextReader::fromBytes(text);
        const std::vector<Step> expected = run(memory, operations, look);

        TextReader file = TextReader::openFile("text");
        require(file.opened(), "the text file opens");
        const std::vector<Step> fromFile = run(file, operations, look);
        require(fromFile == expected, "a file reader reads as a memory reader");

        std::FILE* stream = std::fopen("text", "rb");
        require(stream != nullptr, "the text file opens as a stream");
        {
            // The inner block ends this reader before the stream it reads from is closed.
            TextReader console = TextReader::console(stream, nullptr);
            require(run(console, operations, look) == expected,
                    "a console reader reads as a memory reader");
        }
        std::fclose(stream);
        // Comparing the file reader alone is enough, as its steps were just found equal to those
        // of the memory and console readers.
        if (look) {
            TextReader plain = TextReader::openFile("text");
            require(withoutTokens(fromFile) == run(plain, operations, false),
                    "looking at the token changes no read");
        }
    }
    return 0;
}
