#pragma once

#include "text/text_writer.h"
#include "training/training_settings.h"

namespace tormil {

// The construction report: the job's settings under their Japanese labels,
// in two sections (the model, then the training parameters).
void writeConstructionReport(TextWriter& out, const TrainingSettings& settings);

}  // namespace tormil
