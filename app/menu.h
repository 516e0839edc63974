#pragma once

#include "app/batch.h"
#include "app/console.h"

namespace tormil {

// The whole interactive run: banner and menu, the choice read until it is 1
// or 2, that mode's batch, then the closing line and the wait for Return.
//
// A reply that is not a number has the rest of its line dropped and the
// prompt shown again. When input ends at the menu a line says so and the
// status is 1; input ending at the closing wait ends the run normally.
// The chosen batch runs with the operator's settings. Returns the exit
// status: 0, or 1 after a failed job or the end of input.
int runMenu(Console& console, const BatchOptions& options);

}  // namespace tormil
