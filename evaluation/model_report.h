#pragma once

#include "evaluation/evaluation_settings.h"
#include "text/text_writer.h"

namespace tormil {

// The model report: the job's settings under their Japanese labels, in two
// sections (the model, then the calculation parameters).
void writeModelReport(TextWriter& out, const EvaluationSettings& settings);

}  // namespace tormil
