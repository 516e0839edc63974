#pragma once

#include <string_view>

#include "app/options.h"
#include "text/text_writer.h"

namespace tormil {

// The lines a run refused at its command line prints on standard error, in
// Japanese like everything else the program prints while it runs. Each is
// one line starting "tormil: " and naming the argument it is about (with
// control bytes escaped, as every name is); the caller then exits with
// status 2 and runs nothing. Both flush.

// What is wrong with the arguments, as the parser found it.
void reportOptionError(TextWriter& err, const OptionError& error);

// A -C directory that cannot be made the current one, with the system's
// reason for the error number (see text/system_reason.h).
void reportDirectoryRefused(TextWriter& err, std::string_view directory, int error);

}  // namespace tormil
