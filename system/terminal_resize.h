#pragma once

namespace tormil {

// While one lives, a resize of the terminal (SIGWINCH) is noted, so that a
// line drawn in place can be drawn again at the new width at once instead of
// at its next interval. Installed with SA_RESTART, so that no read or write
// of the program fails with EINTR for it; on Windows, whose console has no
// such signal, it does nothing and no resize is noted.
class TerminalResizes {
  public:
    TerminalResizes();
    ~TerminalResizes();
    TerminalResizes(const TerminalResizes&) = delete;
    TerminalResizes& operator=(const TerminalResizes&) = delete;
};

// True when the terminal was resized since the last call, which clears it.
// The note is the process's own, as the signal is sent to the process.
bool takeTerminalResize();

// Notes a resize as the signal does (for a test, or for a caller that
// learns of one otherwise).
void noteTerminalResize();

}  // namespace tormil
