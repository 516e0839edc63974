#pragma once

namespace tormil {

// While one lives, SIGINT and SIGTERM (on Windows Ctrl-C, Ctrl-Break and the
// closing of the console) ask the program to stop (see job/stop_request.h)
// instead of ending it at once, so that the batch can remove its temporary
// files, clear its progress line and say what was stopped; a second signal
// ends the program at once. Outside a batch (at the menu's prompts, which
// wait for input) the signals end the program as they always do.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// A console that has gone (a pipe whose reader has closed, as after
// `tormil | head -1`) makes writes to it fail instead of ending the program,
// so that the batch still finishes its files.
void ignoreBrokenPipes();

// The exit status of a program stopped by the request: 128 + the signal's
// number (130 for SIGINT, 143 for SIGTERM).
int stoppedStatus();

}  // namespace tormil
