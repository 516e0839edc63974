#include "system/waiting_read.h"

#include <cerrno>

#include "system/error_codes.h"
#include "system/stop_request.h"

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace tormil {

long readUnlessStopped(int fd, char* into, std::size_t size, int& error) {
    error = 0;
#ifdef _WIN32
    // No descriptor there can be waited on with a time limit; the console's
    // closing stops the program after a few seconds in any case.
    const int got = _read(fd, into, static_cast<unsigned>(size));
    if (got < 0) {
        error = errno;
    }
    return got;
#else
    for (;;) {
        if (stopRequested()) {
            error = kErrorStopped;
            return -1;
        }
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return -1;
        }
        // Nothing yet: wait for bytes, the writer's end, or a while.
        pollfd waited{fd, POLLIN, 0};
        if (poll(&waited, 1, 50) < 0 && errno != EINTR) {
            error = errno;
            return -1;
        }
    }
#endif
}

}  // namespace tormil
