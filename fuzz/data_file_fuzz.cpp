// Reading a data file on several threads against reading it on one: the same
// values, bit for bit, the same count of values found, and the same token
// where reading stopped and values left over, whatever the text.
//
// Input: one byte of settings, then a text that is repeated into a file large
// enough for the threads to be used (a few hundred kilobytes, or, when the
// settings ask, more than one reading window), so that its tokens fall on
// every kind of piece and window edge.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "job/data_file.h"
#include "parallel/worker_pool.h"

using tormil::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tormil::fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return -1;
    }
    const std::uint8_t settings = data[0];
    const std::string unit(reinterpret_cast<const char*>(data + 1), size - 1);
    // Past one window (2 MiB) now and then; otherwise past the least size
    // that the threads take on.
    const std::size_t target = (settings & 0x80) != 0 ? (std::size_t{9} << 18) : (300u << 10);
    std::string text;
    text.reserve(target + unit.size() + 1);
    while (text.size() < target) {
        text += unit;
        // A separator now and then, so that a unit without white space does
        // not make one huge token every time.
        if ((settings & 0x01) != 0) {
            text += (settings & 0x02) != 0 ? '\n' : ' ';
        }
    }
    tormil::fuzz::writeFile("data", text);
    // Ask for about as many values as there are tokens, give or take.
    std::int64_t tokens = 0;
    bool inToken = false;
    for (const char c : text) {
        const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
        tokens += !space && !inToken ? 1 : 0;
        inToken = !space;
    }
    const std::int64_t count =
        std::max<std::int64_t>(1, tokens + static_cast<std::int64_t>((settings >> 2) & 0x0F) - 8);

    std::vector<double> one(static_cast<std::size_t>(count), 777.0);
    tormil::WorkerPool alone(1);
    const tormil::DataFileRead a = tormil::readDataFile("data", one.data(), count, alone);
    tormil::WorkerPool pool(2 + (settings >> 6 & 1) * 3);
    std::vector<double> many(static_cast<std::size_t>(count), -777.0);
    const tormil::DataFileRead b = tormil::readDataFile("data", many.data(), count, pool);
    require(a.opened && b.opened, "the data file opens");
    require(a.found == b.found, "threads find as many values as one thread");
    require(std::memcmp(one.data(), many.data(), one.size() * sizeof(double)) == 0,
            "threads store the same bits as one thread");
    // What a job is told of the file: where reading stopped, and what is
    // left over.
    require(a.stop.started == b.stop.started && a.stop.offset == b.stop.offset &&
                a.stop.head == b.stop.head && a.stop.longer == b.stop.longer,
            "threads stop at the token one thread stops at");
    require(a.leftover == b.leftover && a.leftoverMore == b.leftoverMore &&
                a.stopAfter.offset == b.stopAfter.offset,
            "threads leave over what one thread leaves over");
    if (a.stop.started) {
        require(a.stop.offset >= 0 && static_cast<std::size_t>(a.stop.offset) < text.size() &&
                    text.compare(static_cast<std::size_t>(a.stop.offset), a.stop.head.size(),
                                 a.stop.head) == 0,
                "the stopping token is where its offset says");
    }
    return 0;
}
