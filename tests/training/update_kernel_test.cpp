// The two builds of the update against the rule written as separate passes
// over the arrays, the way it reads on paper: every weight, bias, delta and
// increment must come out with the same bits.
#include "training/update_kernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace tormil {
namespace {

struct Shape {
    std::int64_t in, hidden, out;
};

// The matrices are flat and stored row by row: v[k * hidden + j] joins hidden unit j to output
// unit k, and w[j * in + i] joins input i to hidden unit j. Copying a State copies each vector, so
// two copies share no storage.
struct State {
    std::vector<double> input, hidden, output, error;
    std::vector<double> v, w, outBias, hidBias;
    std::vector<double> outDelta, hidDelta;
    // The textbook form's increments; the kernel applies each as it is formed.
    std::vector<double> vSteps, wSteps;
    double rate1 = 0.0, rate2 = 0.0, scale1 = 0.0, scale2 = 0.0;

    // The pointers lead into this State's own vectors, so an update through them changes the State
    // itself. They hold only while the State lives and its vectors are not resized.
    UpdateArrays arrays(const Shape& s) {
        UpdateArrays u;
        u.inputUnits = s.in;
        u.hiddenUnits = s.hidden;
        u.outputUnits = s.out;
        u.input = input.data();
        u.hidden = hidden.data();
        u.output = output.data();
        u.error = error.data();
        u.hiddenOutputWeights = v.data();
        u.inputHiddenWeights = w.data();
        u.outputBias = outBias.data();
        u.hiddenBias = hidBias.data();
        u.outputDelta = outDelta.data();
        u.hiddenDelta = hidDelta.data();
        u.learningRate1 = rate1;
        u.learningRate2 = rate2;
        u.stabilization1 = scale1;
        u.stabilization2 = scale2;
        return u;
    }
};

State randomState(const Shape& s, std::uint64_t seed) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> any(-2.0, 2.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The generator is shared by reference, so each array continues the sequence where the last
    // one stopped. The distribution is taken by non-const reference because drawing from it is not
    // a const operation.
    const auto fill = [&](std::vector<double>& a, std::int64_t n, auto& d) {
        a.resize(static_cast<std::size_t>(n));
        for (double& x : a) {
            x = d(g);
        }
    };
    State st;
    fill(st.input, s.in, any);
    // Activations lie in [0, 1), which keeps the factor 1 - x of the delta formulas above zero.
    fill(st.hidden, s.hidden, unit);
    fill(st.output, s.out, unit);
    fill(st.error, s.out, any);
    fill(st.v, s.out * s.hidden, any);
    fill(st.w, s.hidden * s.in, any);
    fill(st.outBias, s.out, any);
    fill(st.hidBias, s.hidden, any);
    // The deltas start as noise, so a build that added to them, or left one unwritten, would
    // differ from the expected values.
    fill(st.outDelta, s.out, any);
    fill(st.hidDelta, s.hidden, any);
    fill(st.vSteps, s.out * s.hidden, any);
    fill(st.wSteps, s.hidden * s.in, any);
    st.rate1 = unit(g);
    st.rate2 = unit(g);
    st.scale1 = unit(g);
    st.scale2 = unit(g);
    return st;
}

// The rule as separate passes: deltas, then all increments, then all moves.
void textbookUpdate(const Shape& s, State& st) {
    for (std::int64_t k = 0; k < s.out; ++k) {
        // With error 2 and output 0.5 the delta is (2 * 0.5) * (1 - 0.5) = 0.5. The parentheses
        // fix the order of rounding, on which the last bits depend.
        st.outDelta[k] = (st.error[k] * st.output[k]) * (1.0 - st.output[k]);
    }
    // This pass needs the weights v as they were before the update, so it must come before the
    // pass that moves them. It carries back error[k] itself, not outDelta[k].
    for (std::int64_t j = 0; j < s.hidden; ++j) {
        double delta = 0.0;
        for (std::int64_t k = 0; k < s.out; ++k) {
            // Terms are added in ascending k, since another order of summing could round
            // differently. With no output units the sum stays 0.0, so shape {3, 2, 0} gets zero
            // hidden deltas and its hidden biases keep their values.
            delta = ((st.error[k] * st.v[k * s.hidden + j]) * st.hidden[j]) * (1.0 - st.hidden[j]) +
                    delta;
        }
        st.hidDelta[j] = delta;
    }
    for (std::int64_t k = 0; k < s.out; ++k) {
        for (std::int64_t j = 0; j < s.hidden; ++j) {
            // The rate is multiplied by the delta first, then by the activation; regrouping the
            // product could change its last bit.
            st.vSteps[k * s.hidden + j] = (st.rate1 * st.outDelta[k]) * st.hidden[j];
        }
    }
    for (std::int64_t j = 0; j < s.hidden; ++j) {
        for (std::int64_t i = 0; i < s.in; ++i) {
            st.wSteps[j * s.in + i] = (st.rate2 * st.hidDelta[j]) * st.input[i];
        }
    }
    for (std::size_t x = 0; x < st.v.size(); ++x) {
        st.v[x] = st.scale1 * st.vSteps[x] + st.v[x];
    }
    for (std::int64_t k = 0; k < s.out; ++k) {
        // Output biases move by the raw error, while hidden biases below move by their delta.
        // Neither step uses a learning rate.
        st.outBias[k] = st.scale2 * st.error[k] + st.outBias[k];
    }
    for (std::size_t x = 0; x < st.w.size(); ++x) {
        st.w[x] = st.scale1 * st.wSteps[x] + st.w[x];
    }
    for (std::int64_t j = 0; j < s.hidden; ++j) {
        st.hidBias[j] = st.scale2 * st.hidDelta[j] + st.hidBias[j];
    }
}

// Comparing bit patterns tells 0.0 from -0.0 and accepts identical NaNs, neither of which == would
// do. A failed ASSERT leaves only this function, so the caller goes on to compare the remaining
// arrays.
void expectSameBits(const std::vector<double>& expected, const std::vector<double>& actual,
                    const char* what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t x = 0; x < expected.size(); ++x) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(expected[x]), std::bit_cast<std::uint64_t>(actual[x]))
            << what << "[" << x << "]";
    }
}

void expectSameState(const State& expected, const State& actual) {
    expectSameBits(expected.v, actual.v, "hidden-output weights");
    expectSameBits(expected.w, actual.w, "input-hidden weights");
    expectSameBits(expected.outBias, actual.outBias, "output biases");
    expectSameBits(expected.hidBias, actual.hidBias, "hidden biases");
    expectSameBits(expected.outDelta, actual.outDelta, "output deltas");
    expectSameBits(expected.hidDelta, actual.hidDelta, "hidden deltas");
}

TEST(UpdateKernel, BothBuildsFollowTheRuleBitForBit) {
    // Empty layers, single units, the plain/vectorised threshold and its
    // neighbours, rows shorter and longer than a vector, odd sizes.
    const Shape shapes[] = {
        {0, 0, 0}, {0, 3, 2},  {3, 0, 2},   {3, 2, 0},   {1, 1, 1},  {2, 4, 1},
        {4, 8, 3}, {7, 5, 3},  {8, 8, 0},   {8, 7, 1},   {9, 5, 4},  {16, 32, 4},
        {8, 16, 1}, {5, 13, 7}, {32, 64, 8}, {1, 100, 1}, {100, 1, 3},
    };
    for (const Shape& s : shapes) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            // The comparison helpers report only an array and an index; the trace adds which shape
            // and seed failed.
            SCOPED_TRACE(::testing::Message() << s.in << "-" << s.hidden << "-" << s.out << " seed "
                                              << seed);
            State expected = randomState(s, seed);
            // Both copies must be taken before textbookUpdate changes expected, so that all three
            // updates start from the same values.
            State plain = expected;
            State vectorised = expected;
            textbookUpdate(s, expected);
            updatePlain(plain.arrays(s));
            updateVectorised(vectorised.arrays(s));
            expectSameState(expected, plain);
            expectSameState(expected, vectorised);
        }
    }
}

}  // namespace
}  // namespace tormil
