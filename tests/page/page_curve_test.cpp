// A log reduced to the page's curve.
#include "page/page_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "text/number_format.h"

namespace tormil {
namespace {

// A log of steps 1..n whose error falls as 1/step, with a wobble of 10 %
// every other step (noisy, so that every group keeps two points).
std::string noisyLog(int n) {
    std::string log;
    for (int s = 1; s <= n; ++s) {
        char text[kMaxRealText];
        const std::size_t length = formatReal((s % 2 == 0 ? 1.1 : 0.9) / s, text);
        log += std::to_string(s) + "\t" + std::string(text, length) + "\n";
    }
    return log;
}

TEST(PageCurve, AShortLogKeepsEveryPointExactly) {
    const PageCurve curve = pageCurve(summariseLogText("1\t0.5\n2\t0.25\n3\t0\n4\t0.125\n"));
    ASSERT_EQ(curve.runs.size(), 1u);
    ASSERT_EQ(curve.runs[0].size(), 4u);
    const double errors[] = {0.5, 0.25, 0.0, 0.125};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(curve.runs[0][k].step, k + 1);
        EXPECT_EQ(curve.runs[0][k].error, errors[k]);
    }
    EXPECT_TRUE(pageCurve(summariseLogText("")).runs.empty());
    EXPECT_TRUE(pageCurve(summariseLogText("1\t-1.#IND\n")).runs.empty());
}

// An error that is not finite breaks the line, in a short log and a long.
TEST(PageCurve, AnErrorThatIsNotFiniteBreaksTheLine) {
    for (const int n : {40, 100000}) {
        std::string log;
        for (int s = 1; s <= n; ++s) {
            char text[kMaxRealText];
            const std::size_t length = formatReal(1.0 / s, text);
            log += std::to_string(s) + "\t" + (s == n / 2 ? "-1.#IND" : std::string(text, length)) +
                   "\n";
        }
        const PageCurve curve = pageCurve(summariseLogText(log));
        ASSERT_EQ(curve.runs.size(), 2u) << n;
        EXPECT_LT(curve.runs[0].back().step, n / 2) << n;
        EXPECT_GT(curve.runs[1].front().step, n / 2) << n;
        EXPECT_EQ(curve.runs[0].front().step, 1) << n;
        EXPECT_EQ(curve.runs[1].back().step, n) << n;
    }
}

// However long the log, the curve has the same number of points, starts
// and ends where the log does and keeps its smallest error.
TEST(PageCurve, ASizeThatDoesNotGrowWithTheLog) {
    std::size_t points = 0;
    for (const int n : {2000, 100000, 1000000}) {
        const PageCurve curve = pageCurve(summariseLogText(noisyLog(n)));
        ASSERT_EQ(curve.runs.size(), 1u);
        const auto& run = curve.runs[0];
        EXPECT_LE(run.size(), PageCurve::kMaxPoints) << n;
        if (points == 0) {
            points = run.size();
            EXPECT_GE(points, 2 * PageCurve::kGroups);
        }
        EXPECT_EQ(run.size(), points) << n;
        EXPECT_EQ(run.front().step, 1);
        EXPECT_EQ(run.back().step, n);
        double lowest = run.front().error;
        for (std::size_t k = 1; k < run.size(); ++k) {
            EXPECT_LT(run[k - 1].step, run[k].step) << n;
            lowest = std::min(lowest, run[k].error);
        }
        const double expected = 0.9 / (n - 1);  // the last odd step
        EXPECT_NEAR(lowest, expected, expected * 1e-5) << n;
    }
}

}  // namespace
}  // namespace tormil
