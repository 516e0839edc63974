#pragma once

namespace tormil {

// Error numbers of the program's own that the C library has none for. They
// travel where an errno does (an int, 0 for none), and text/system_reason
// puts each into words.
inline constexpr int kErrorNulInName = -1;       // a name holds a NUL byte
inline constexpr int kErrorNotRegularFile = -2;  // refused: a device, FIFO or directory
inline constexpr int kErrorBatchFile = -3;       // refused: a file a job of the batch uses
inline constexpr int kErrorStopped = -4;         // a wait ended by a stop request

}  // namespace tormil
