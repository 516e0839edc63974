// Must not compile: the learning-curve picture sits below the sweep's page,
// which reads logs through it, so a header of the page folder is out of its
// reach. The test that builds this file passes when the build fails.
#include "page/page_curve.h"
#include "plot/log_summary.h"

std::size_t plotLayerUsesPage() {
    return tormil::pageCurve(tormil::summariseLogText("1\t0.5\n")).points();
}
