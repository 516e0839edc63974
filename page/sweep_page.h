#pragma once

#include <string>

#include "page/sweep.h"

namespace tormil {

// The sweep's page: one self-contained HTML document in UTF-8, its style
// sheet, script and data inside it, that asks for nothing from any server
// and works from file://.
//
// The header counts the jobs by outcome, adds up their times and names the
// record files; then come the jobs that failed or were not run, each with
// its job file and reason; then the table of every job, the learning curves
// of the chosen ones and the smallest error against one setting, which the
// script draws from the data. Every name and reason is escaped
// (page/page_text.h). The document depends on nothing but the sweep.
std::string sweepPageHtml(const Sweep& sweep);

// A time in seconds as the job summaries show it: m:ss.t, or h:mm:ss.t
// from an hour on.
std::string durationText(double seconds);

}  // namespace tormil
