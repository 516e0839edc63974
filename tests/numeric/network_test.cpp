// The network, its weight layout and the forward pass.
#include "numeric/forward_pass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tormil {
namespace {

struct Net {
    NetworkShape shape;
    WeightSet weights;
    Activations activations;
    explicit Net(NetworkShape s) : shape(s) {
        weights.allocate(shape);
        activations.allocate(shape);
    }
    void run(const std::vector<double>& inputs, double temperature, std::int64_t s = 0) {
        forwardPass(shape, weights, temperature, inputs.data(), s, activations);
    }
};

// If the compiler fused a * b + c into one operation the result would keep
// the low bits of the product; every computed value of the program depends on
// this never happening.
TEST(Arithmetic, MultiplyAddIsNeverFused) {
    volatile double a = 1.0 + std::ldexp(1.0, -30);
    volatile double b = 1.0 - std::ldexp(1.0, -30);
    volatile double c = -1.0;
    const double x = a, y = b, z = c;
    EXPECT_EQ(x * y + z, 0.0);
    EXPECT_NE(std::fma(x, y, z), 0.0);
}

TEST(Activation, Values) {
    EXPECT_EQ(activation(0.0, 1.0), 0.5);
    EXPECT_EQ(activation(-1000.0, 1.0), 0.0);  // exp overflows to +inf
    EXPECT_EQ(activation(1000.0, 1.0), 1.0);
    EXPECT_EQ(activation(3.0, 0.0), 1.0);
    EXPECT_EQ(activation(-3.0, 0.0), 0.0);
    EXPECT_TRUE(std::isnan(activation(0.0, 0.0)));
    EXPECT_LT(activation(1000.0, -1.0), 1e-300);
    EXPECT_GT(activation(1.0, 0.5), activation(1.0, 1.0));  // cooler is steeper
    // 0.5 at the centre; the logistic function of 2u/T elsewhere.
    EXPECT_DOUBLE_EQ(activation(0.25, 1.0), 1.0 / (1.0 + std::exp(-0.5)));
}

TEST(ForwardPass, ZeroWeightsGiveOneHalfEverywhere) {
    Net net({3, 4, 2, 2});
    const std::vector<double> inputs = {1.5, -2.0, 1e10, 0.0, 7.0, -1e-3};
    for (double t : {1.0, -3.0, 1e-300}) {
        net.run(inputs, t, 1);
        for (double h : net.activations.hiddenOut) {
            EXPECT_EQ(h, 0.5);
        }
        for (double o : net.activations.outputOut) {
            EXPECT_EQ(o, 0.5);
        }
    }
}

TEST(ForwardPass, CopiesTheChosenSample) {
    Net net({2, 1, 1, 3});
    net.run({1, 2, 3, 4, 5, 6}, 1.0, 2);
    EXPECT_EQ(net.activations.input, (std::vector<double>{5, 6}));
}

// The bias comes after the weighted sum. Here the two tiny products survive
// only when they are added before the bias of 1.
TEST(ForwardPass, BiasIsAddedAfterTheWeightedSum) {
    Net net({2, 1, 1, 1});
    net.weights.inputHiddenWeights = {1e-16, 1e-16};
    net.weights.hiddenBias = {1.0};
    net.weights.hiddenOutputWeights = {0.0};
    net.weights.outputBias = {0.0};
    net.run({1.0, 1.0}, 1.0);
    const double sum = (0.0 + 1e-16) + 1e-16 + 1.0;
    ASSERT_NE(sum, 1.0);
    EXPECT_EQ(net.activations.hiddenOut[0], activation(sum, 1.0));
    EXPECT_NE(net.activations.hiddenOut[0], activation(1.0, 1.0));
}

TEST(ForwardPass, OutputsUseTheNewHiddenValues) {
    Net net({1, 2, 1, 1});
    net.weights.inputHiddenWeights = {1.0, -1.0};
    net.weights.hiddenBias = {0.0, 0.5};
    net.weights.hiddenOutputWeights = {2.0, 3.0};
    net.weights.outputBias = {-1.0};
    net.run({0.75}, 2.0);
    const double h0 = activation(0.0 + 0.75 * 1.0 + 0.0, 2.0);
    const double h1 = activation(0.0 + 0.75 * -1.0 + 0.5, 2.0);
    EXPECT_EQ(net.activations.hiddenOut[0], h0);
    EXPECT_EQ(net.activations.hiddenOut[1], h1);
    EXPECT_EQ(net.activations.outputOut[0], activation(0.0 + h0 * 2.0 + h1 * 3.0 + -1.0, 2.0));
}

TEST(ForwardPass, ZeroTemperatureAtZeroInputSpreadsNaN) {
    Net net({1, 1, 1, 1});
    net.run({0.0}, 0.0);
    EXPECT_TRUE(std::isnan(net.activations.hiddenOut[0]));
    EXPECT_TRUE(std::isnan(net.activations.outputOut[0]));
}

}  // namespace
}  // namespace tormil

namespace tormil {
namespace {

// Dividing by T and multiplying by exactReciprocal(T) give the same bits
// wherever the reciprocal is offered, for every kind of x; and it is offered
// for powers of two only.
TEST(Activation, ExactReciprocalDividesAlike) {
    const struct {
        double t;
        bool offered;
    } temperatures[] = {
        {1.0, true},      {2.0, true},     {0.5, true},   {-4.0, true},      {0x1p-1021, true},
        {0x1p1020, true}, {3.0, false},    {0.7, false},  {0x1p-1074, false}, {0x1p1023, false},
        {0.0, false},     {-0.0, false},   {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    const double xs[] = {0.0,  -0.0,        1.0,       -3.75,     0x1.fffffffffffffp1023,
                         0x1p-1074, 0x1.8p-1022, 1e300,     -1e-300,   0.1,
                         std::numeric_limits<double>::infinity()};
    for (const auto& c : temperatures) {
        const double r = exactReciprocal(c.t);
        EXPECT_EQ(r != 0.0, c.offered) << c.t;
        if (r == 0.0) {
            continue;
        }
        for (const double x : xs) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x * r), std::bit_cast<std::uint64_t>(x / c.t))
                << x << " / " << c.t;
        }
    }
}

}  // namespace
}  // namespace tormil
