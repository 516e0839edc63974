#pragma once

namespace tormil {

// Whether the program has been asked to stop (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, or Ctrl-C or the closing of the console on Windows). The request
// is the one state that the whole process shares, as a signal is sent to the
// whole process: the signal handler sets it, every running job sees it
// through its environment, ends after its current step, and fails without a
// message, and a read that waits for a FIFO's writer gives up (see
// system/waiting_read.h), so that the batch can remove its temporary files
// and say what was stopped.

// Sets the request; safe to call from a signal handler. The first signal
// number given is kept.
void requestStop(int signal);

// True once requestStop was called.
bool stopRequested();

// The signal of the first request, or 0.
int stopSignal();

}  // namespace tormil
