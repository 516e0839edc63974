#pragma once

#include <functional>

#include "text/console.h"

namespace tormil {

// Which batch the operator chose at the menu.
enum class MenuChoice { training, evaluation };

// The whole interactive run: banner and menu, the choice read until it is 1
// or 2, runBatch(choice) for that mode's batch, then the closing line and the
// wait for Return.
//
// A reply that is not a number has the rest of its line dropped and the
// prompt shown again. When input ends at the menu a line says so and the
// status is 1; input ending at the closing wait ends the run normally.
// runBatch returns the batch's exit status; a failed batch ends the run
// without the closing line. Returns the exit status: 0, or 1 after a failed
// job or the end of input.
int runMenu(Console& console, const std::function<int(MenuChoice choice)>& runBatch);

}  // namespace tormil
