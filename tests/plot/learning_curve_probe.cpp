// Draws the learning curve of one log beside it, in a process of its own, so
// that a test can measure the memory that takes: learning_curve_probe LOG.
// Exits 0 when the picture was written.
#include "plot/learning_curve.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    tormil::CurveFailure failure;
    return tormil::writeLearningCurve(argv[1], "probe", 0.0, failure) ? 0 : 1;
}
