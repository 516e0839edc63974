// The storage of the sample matrices: small arrays as any vector, large ones
// on their own large-page-aligned block, and both hold what is stored.
#include "numeric/data_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tormil {
namespace {

TEST(DataArray, LargeArraysStartOnALargePage) {
    const struct {
        std::size_t doubles;
        bool large;
    } cases[] = {
        {1, false},
        {kLargeArrayBytes / sizeof(double), false},
        {kLargeArrayBytes / sizeof(double) + 1, true},
        {(std::size_t{9} << 20) / sizeof(double) + 3, true},  // a tail of small pages
    };
    for (const auto& c : cases) {
        DataArray a;
        a.resize(c.doubles);
        for (std::size_t i = 0; i < c.doubles; i += 4099) {
            a[i] = static_cast<double>(i);
        }
        a.back() = -1.0;
        for (std::size_t i = 0; i + 1 < c.doubles; i += 4099) {
            ASSERT_EQ(a[i], static_cast<double>(i));
        }
        EXPECT_EQ(a.back(), -1.0);
#if defined(__linux__)
        if (c.large) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % (std::uintptr_t{2} << 20), 0u)
                << c.doubles;
        }
#endif
        // Growing moves a large array to a block of its own, and back.
        a.resize(c.doubles / 2 + 1);
        a.shrink_to_fit();
        EXPECT_EQ(a[0], c.doubles == 1 ? -1.0 : 0.0);
    }
}

}  // namespace
}  // namespace tormil
