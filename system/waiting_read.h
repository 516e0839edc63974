#pragma once

#include <cstddef>

namespace tormil {

// Reads up to size bytes into into from fd, a descriptor that may keep a
// reader waiting (a FIFO or a pipe whose writer sends nothing, a terminal),
// as read(2) does, except that a stop request (see system/stop_request.h)
// ends the wait: whatever the writer does, the program stops on the first
// signal. Returns the bytes read, 0 at the end, or -1 with error set: the
// system's errno, or kErrorStopped when a stop was requested before any
// byte came (the request is looked at every few tens of milliseconds).
//
// fd must be non-blocking (O_NONBLOCK): then a FIFO that no writer has
// opened reads as ended at once, as a blocking read would say, where
// waiting for it to become readable would wait for a writer.
long readUnlessStopped(int fd, char* into, std::size_t size, int& error);

}  // namespace tormil
