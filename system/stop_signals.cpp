#include "system/stop_signals.h"

#include <csignal>

#include "system/stop_request.h"

#ifndef _WIN32
#include <signal.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace tormil {

namespace {

#ifdef _WIN32

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (stopRequested()) {
                return FALSE;  // the second: the default, which ends the program
            }
            requestStop(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            requestStop(SIGTERM);
            // The system ends the program when this returns: give the batch
            // a few seconds to remove its temporary files first.
            for (int i = 0; i < 40; ++i) {
                Sleep(100);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

#else

void onSignal(int number) {
    if (stopRequested()) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    requestStop(number);
}

#endif

}  // namespace

#ifndef _WIN32
// The signals a batch catches. One that the program was started with
// ignored (as a shell starts a command in the background) stays ignored.
constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

StopSignals::StopSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    for (const int number : kCaught) {
        struct sigaction previous {};
        sigaction(number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
#endif
}

StopSignals::~StopSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    for (const int number : kCaught) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (current.sa_handler == onSignal) {
            std::signal(number, SIG_DFL);
        }
    }
#endif
}

void ignoreWriteSignals() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int stoppedStatus() {
    const int signal = stopSignal();
    return 128 + (signal > 0 ? signal : SIGINT);
}

void endAsAskedByQuit() {
#ifndef _WIN32
    if (stopSignal() == SIGQUIT) {
        std::signal(SIGQUIT, SIG_DFL);
        sigset_t quit;
        sigemptyset(&quit);
        sigaddset(&quit, SIGQUIT);
        sigprocmask(SIG_UNBLOCK, &quit, nullptr);
        std::raise(SIGQUIT);
    }
#endif
}

}  // namespace tormil
