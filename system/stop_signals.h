#pragma once

namespace tormil {

// While one lives, SIGINT and SIGTERM (on Windows Ctrl-C, Ctrl-Break and the
// closing of the console) ask the program to stop (see system/stop_request.h)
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
// `tormil | head -1`) and a file that outgrows the process's limit on a
// file's size (ulimit -f) make the write fail (EPIPE, EFBIG) instead of
// ending the program (SIGPIPE, SIGXFSZ), so that the batch still finishes
// its files, or says which one could not be written.
void ignoreWriteSignals();

// The exit status of a program stopped by the request: 128 + the signal's
// number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int stoppedStatus();

// Where the stop was asked for by SIGQUIT, whose default is to end the
// program with a core dump for whoever sent it: ends the program by that
// signal now that the batch has removed its temporary files. Returns
// otherwise.
void endAsAskedByQuit();

}  // namespace tormil
