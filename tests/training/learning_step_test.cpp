// The first learning steps of a job worked by hand, from the formulas of
// docs/training.md alone (its sections "The initial weights and the random
// generator", "What one learning step is", "The forward pass and the
// activation" and "The learning rule, formula by formula"), and compared with
// what the built program writes: the learning-status log and the weights file,
// as text.
//
// Nothing here calls the program's arithmetic: the generator, the forward pass,
// the error and the update are written out again below, in the order the
// document gives, so a formula in the document that the program does not
// follow fails here. The exponential is std::exp, which may differ from the
// program's correctly rounded one in the last bit; a difference that small
// does not reach the six digits that are compared.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "text/number_format.h"

namespace tormil {
namespace {

using testing::runProgram;
using testing::ScratchDir;

// The settings of one job file that the computation depends on.
struct Settings {
    int inputs = 0;
    int hidden = 0;
    int outputs = 0;
    int samples = 0;
    double temperature = 0.0;
    double stabilization1 = 0.0;
    double stabilization2 = 0.0;
    double learningRate1 = 0.0;  // hidden-to-output weights
    double learningRate2 = 0.0;  // input-to-hidden weights
};

// Readings of the rule that a careless hand computation, or a document that
// got the rule wrong, might follow. Each must give other text than the
// program writes, or this fixture could not tell it apart.
enum class Reading {
    asDocumented,
    // The textbook hidden delta: from the output deltas, not the output errors.
    hiddenDeltasFromOutputDeltas,
    // The first step learns the sample after the one drawn.
    nextSample,
};

struct Network {
    std::vector<double> w;  // input i to hidden j at j * inputs + i
    std::vector<double> b;  // hidden biases
    std::vector<double> v;  // hidden j to output k at k * hidden + j
    std::vector<double> c;  // output biases
};

// The program's generator: a 32-bit state, seeded afresh for every job.
struct Generator {
    std::uint32_t state = 972983075u;
    std::int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
    }
};

double initialWeight(Generator& g) { return static_cast<double>(g.next() % 32767) / 32767.0 - 0.5; }

Network initialNetwork(const Settings& s, Generator& g) {
    Network n;
    for (int m = 0; m < s.hidden * s.inputs; ++m) n.w.push_back(initialWeight(g));
    for (int m = 0; m < s.hidden; ++m) n.b.push_back(initialWeight(g));
    for (int m = 0; m < s.outputs * s.hidden; ++m) n.v.push_back(initialWeight(g));
    for (int m = 0; m < s.outputs; ++m) n.c.push_back(initialWeight(g));
    return n;
}

double f(double u, double temperature) { return 1.0 / (std::exp((-2.0 * u) / temperature) + 1.0); }

struct Pass {
    std::vector<double> h;
    std::vector<double> y;
};

Pass forward(const Settings& s, const Network& n, const double* x) {
    Pass p;
    for (int j = 0; j < s.hidden; ++j) {
        double net = 0.0;
        for (int i = 0; i < s.inputs; ++i) net = net + x[i] * n.w[j * s.inputs + i];
        p.h.push_back(f(net + n.b[j], s.temperature));
    }
    for (int k = 0; k < s.outputs; ++k) {
        double net = 0.0;
        for (int j = 0; j < s.hidden; ++j) net = net + p.h[j] * n.v[k * s.hidden + j];
        p.y.push_back(f(net + n.c[k], s.temperature));
    }
    return p;
}

double sampleError(const Settings& s, const Pass& p, const double* t) {
    double error = 0.0;
    for (int k = 0; k < s.outputs; ++k) {
        const double e = t[k] - p.y[k];
        error = error + (e * e) * 0.5;
    }
    return error;
}

double meanError(const Settings& s, const Network& n, const std::vector<double>& x,
                 const std::vector<double>& t) {
    double sum = 0.0;
    for (int q = 0; q < s.samples; ++q) {
        sum = sum + sampleError(s, forward(s, n, &x[q * s.inputs]), &t[q * s.outputs]);
    }
    return sum / s.samples;
}

void learn(const Settings& s, Network& n, const double* x, const double* t, Reading reading) {
    const Pass p = forward(s, n, x);
    std::vector<double> e, d, g;
    for (int k = 0; k < s.outputs; ++k) e.push_back(t[k] - p.y[k]);
    for (int k = 0; k < s.outputs; ++k) d.push_back((e[k] * p.y[k]) * (1.0 - p.y[k]));
    const std::vector<double>& fromOutputs =
        reading == Reading::hiddenDeltasFromOutputDeltas ? d : e;
    for (int j = 0; j < s.hidden; ++j) {
        double delta = 0.0;
        for (int k = 0; k < s.outputs; ++k) {
            delta = ((fromOutputs[k] * n.v[k * s.hidden + j]) * p.h[j]) * (1.0 - p.h[j]) + delta;
        }
        g.push_back(delta);
    }
    for (int k = 0; k < s.outputs; ++k) {
        const double a = s.learningRate1 * d[k];
        for (int j = 0; j < s.hidden; ++j) {
            double& weight = n.v[k * s.hidden + j];
            weight = s.stabilization1 * (a * p.h[j]) + weight;
        }
        n.c[k] = s.stabilization2 * e[k] + n.c[k];
    }
    for (int j = 0; j < s.hidden; ++j) {
        const double a = s.learningRate2 * g[j];
        for (int i = 0; i < s.inputs; ++i) {
            double& weight = n.w[j * s.inputs + i];
            weight = s.stabilization1 * (a * x[i]) + weight;
        }
        n.b[j] = s.stabilization2 * g[j] + n.b[j];
    }
}

std::string text(double value) {
    char out[kMaxRealText];
    return std::string(out, formatReal(value, out));
}

// The values, perLine to a line, separated as the program separates them.
std::string rows(const std::vector<double>& values, int perLine) {
    std::string result;
    for (std::size_t m = 0; m < values.size(); ++m) {
        result += text(values[m]);
        result += static_cast<int>(m % perLine) == perLine - 1 ? "\n" : "\t";
    }
    return result;
}

struct Files {
    std::string log;
    std::string weights;
};

// The log and weights file of a job of the given steps, worked by hand.
Files byHand(const Settings& s, int steps, const std::vector<double>& x,
             const std::vector<double>& t, Reading reading = Reading::asDocumented) {
    Generator generator;
    Network n = initialNetwork(s, generator);
    Files files;
    for (int step = 1; step <= steps; ++step) {
        files.log += std::to_string(step) + "\t" + text(meanError(s, n, x, t)) + "\n";
        std::int32_t q = generator.next() % s.samples;
        if (step == 1 && reading == Reading::nextSample) {
            q = (q + 1) % s.samples;
        }
        learn(s, n, &x[q * s.inputs], &t[q * s.outputs], reading);
    }
    files.weights = rows(n.w, s.inputs) + rows(n.b, 1) + rows(n.v, s.hidden) + rows(n.c, 1);
    return files;
}

// Shortest text that reads back as exactly this double.
std::string exact(double value) {
    char out[32];
    return std::string(out, std::to_chars(out, out + sizeof out, value).ptr);
}

std::string dataFile(const std::vector<double>& values) {
    std::string result;
    for (double value : values) result += exact(value) + "\n";
    return result;
}

// Runs the job with the built program in a fresh directory.
Files byProgram(const Settings& s, int steps, const std::vector<double>& x,
                const std::vector<double>& t, const char* engine) {
    ScratchDir dir;
    // The cut-off is below any error these networks reach in a few steps, so
    // the step limit alone ends the job.
    dir.write("job.txt", std::to_string(steps) + " 1e-9\n" + std::to_string(s.samples) + " " +
                             std::to_string(s.inputs) + " " + std::to_string(s.hidden) + " " +
                             std::to_string(s.outputs) +
                             "\nin.txt out.txt w.txt rep.txt log.txt\n" + exact(s.temperature) +
                             " " + exact(s.stabilization1) + " " + exact(s.stabilization2) + " " +
                             exact(s.learningRate1) + " " + exact(s.learningRate2) + "\n");
    dir.write("in.txt", dataFile(x));
    dir.write("out.txt", dataFile(t));
    dir.write("repeat.txt", "1 job.txt\n");
    const auto run = runProgram(dir.path(), "", {"--mode", "1", "--engine", engine});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return {dir.read("log.txt"), dir.read("w.txt")};
}

struct Fixture {
    Settings settings;
    std::vector<double> inputs;
    std::vector<double> targets;
};

// Inputs of both signs and targets inside (0, 1), no two samples alike, so
// that the sample a step learns shows in its weights. The temperature is not 1 and the
// rates and coefficients all differ, so that each sits where it shows.
Fixture fixture(int inputs, int hidden, int outputs, int samples) {
    Fixture fx;
    fx.settings = {inputs, hidden, outputs, samples, 0.8, 0.7, 0.3, 0.9, 0.4};
    for (int m = 0; m < samples * inputs; ++m) fx.inputs.push_back(((m * 7) % 13) / 4.0 - 1.5);
    for (int m = 0; m < samples * outputs; ++m) fx.targets.push_back(0.1 + ((m * 5) % 9) / 10.0);
    return fx;
}

TEST(LearningStep, ProgramFollowsTheDocumentedFormulas) {
    // 2-3-2 updates with plain loops, 9-8-3 with the vectorised ones.
    const Fixture fixtures[] = {fixture(2, 3, 2, 5), fixture(9, 8, 3, 7)};
    for (const Fixture& fx : fixtures) {
        const Settings& s = fx.settings;
        for (int steps : {1, 2}) {
            const Files expected = byHand(s, steps, fx.inputs, fx.targets);
            for (const char* engine : {"reference", "fast"}) {
                SCOPED_TRACE(std::to_string(s.inputs) + "-" + std::to_string(s.hidden) + "-" +
                             std::to_string(s.outputs) + ", " + std::to_string(steps) +
                             " steps, " + engine);
                const Files got = byProgram(s, steps, fx.inputs, fx.targets, engine);
                EXPECT_EQ(got.log, expected.log);
                EXPECT_EQ(got.weights, expected.weights);
            }
        }
    }
}

// The comparison above is only as good as its fixture: each misreading of the
// rule, worked by hand the same way, must give other bytes than the program.
TEST(LearningStep, MisreadingsOfTheRuleWouldFail) {
    const Fixture fx = fixture(2, 3, 2, 5);
    const Files program = byProgram(fx.settings, 1, fx.inputs, fx.targets, "reference");
    ASSERT_EQ(program.weights, byHand(fx.settings, 1, fx.inputs, fx.targets).weights);

    Settings ratesSwapped = fx.settings;
    std::swap(ratesSwapped.learningRate1, ratesSwapped.learningRate2);
    Settings stabilizationsSwapped = fx.settings;
    std::swap(stabilizationsSwapped.stabilization1, stabilizationsSwapped.stabilization2);
    struct Case {
        const char* name;
        Settings settings;
        Reading reading;
    };
    const Case cases[] = {
        {"learning rates 1 and 2 swapped", ratesSwapped, Reading::asDocumented},
        {"stabilization coefficients 1 and 2 swapped", stabilizationsSwapped,
         Reading::asDocumented},
        {"hidden deltas from the output deltas", fx.settings,
         Reading::hiddenDeltasFromOutputDeltas},
        {"the sample after the one drawn", fx.settings, Reading::nextSample},
    };
    for (const Case& c : cases) {
        EXPECT_NE(byHand(c.settings, 1, fx.inputs, fx.targets, c.reading).weights,
                  program.weights)
            << c.name;
    }
}

}  // namespace
}  // namespace tormil
