// The white-space mask of 64 bytes: bit for bit what isWhiteSpace says of
// each byte, in the processor's form and in the portable one.
#include "text/white_space_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "text/plain_number.h"

namespace tormil {
namespace {

std::uint64_t maskByteByByte(const unsigned char* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        mask |= static_cast<std::uint64_t>(isWhiteSpace(p[i]) ? 1 : 0) << i;
    }
    return mask;
}

void expectMasks(const unsigned char (&bytes)[64], const char* what) {
    const char* const p = reinterpret_cast<const char*>(bytes);
    const std::uint64_t want = maskByteByByte(bytes);
    EXPECT_EQ(whiteSpaceMask(p), want) << what;
    EXPECT_EQ(whiteSpaceMaskPortable(p), want) << what;
}

// Every byte value at every place, among neighbours that are and are not
// white space, so that nothing a byte does reaches the next one.
TEST(WhiteSpaceMask, EveryByteAtEveryPlace) {
    for (const unsigned char neighbour : {0x00, 0x20, 0x09, 0x0D, 0x0E, 0x7F, 0x80, 0x89, 0xFF}) {
        for (int place = 0; place < 64; ++place) {
            for (int b = 0; b < 256; ++b) {
                unsigned char bytes[64];
                for (unsigned char& c : bytes) {
                    c = neighbour;
                }
                bytes[place] = static_cast<unsigned char>(b);
                expectMasks(bytes, "one byte among others");
                if (HasFailure()) {
                    ADD_FAILURE() << "byte " << b << " at " << place << " among " << int{neighbour};
                    return;
                }
            }
        }
    }
}

TEST(WhiteSpaceMask, RandomBlocks) {
    std::mt19937_64 g(64);
    // Bytes drawn mostly from a data file's alphabet, and some from anywhere.
    const unsigned char alphabet[] = {' ', '\t', '\n', '\r', '\v', '\f', '0',  '5',  '9',  '.',
                                      '-', '+',  'e',  0x08, 0x0E, 0x1F, 0x21, 0x89, 0xA0, 0xFF};
    for (int i = 0; i < 200000; ++i) {
        unsigned char bytes[64];
        for (unsigned char& c : bytes) {
            c = g() % 4 == 0 ? static_cast<unsigned char>(g()) : alphabet[g() % sizeof alphabet];
        }
        expectMasks(bytes, "random");
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace tormil
