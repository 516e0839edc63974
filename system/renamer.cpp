#include "system/renamer.h"

#ifndef _WIN32

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/path_name.h"

namespace tormil {
namespace {

// A hand-over: this head, the temporary's name and the destination's, with
// the file's and the directory's descriptors beside it. One message of a
// SOCK_SEQPACKET socket, which is sent and received whole or not at all.
struct RequestHead {
    std::uint32_t temporaryLength;
    std::uint32_t leafLength;
};

struct Reply {
    std::int32_t error;
    std::int32_t linked;
};

constexpr std::size_t kDescriptors = 2;  // the file, the directory
constexpr std::size_t kLargestRequest = sizeof(RequestHead) + 2 * kPathLimit;

// What the program survives (it stops a batch on the first four, and takes
// the others as failed writes), and job control's stops, which must not
// hold a rename half way either.
constexpr int kIgnored[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                            SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU};

// Makes the socket the renamer's descriptor 3, its standard streams
// /dev/null, and closes everything else the program had open, so that the
// renamer keeps no file, pipe or terminal from being closed by the program.
int keepOnly(int socket) {
    const int moved = fcntl(socket, F_DUPFD, 3);  // out of the standard streams' way
    if (moved >= 0) {
        socket = moved;
    }
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
        if (null < 0) {
            close(fd);
        } else if (null != fd) {
            dup2(null, fd);
        }
    }
    if (null > 2) {
        close(null);
    }
    if (socket != 3 && dup2(socket, 3) == 3) {
        socket = 3;
    }
    if (close_range(static_cast<unsigned>(socket) + 1, ~0U, 0) != 0) {
        const long limit = sysconf(_SC_OPEN_MAX);
        for (long fd = socket + 1; fd < (limit > 0 ? limit : 1024); ++fd) {
            close(static_cast<int>(fd));
        }
    }
    for (int fd = 3; fd < socket; ++fd) {
        close(fd);
    }
    return socket;
}

// A name the renamer may make or rename over: one component, no NUL.
bool plainName(const char* bytes, std::size_t length) {
    return length > 0 && std::memchr(bytes, '\0', length) == nullptr &&
           std::memchr(bytes, '/', length) == nullptr;
}

Reply settle(const FileCalls& calls, int file, int directory, const std::string& temporary,
             const std::string& leaf) {
    Reply reply{0, 0};
    if (linkOpenFile(calls, file, directory, temporary.c_str()) != 0) {
        reply.error = errno;
        return reply;
    }
    reply.linked = 1;
    if (calls.renameAt(directory, temporary.c_str(), directory, leaf.c_str()) != 0) {
        reply.error = errno;
        calls.unlinkAt(directory, temporary.c_str(), 0);
    }
    return reply;
}

// The renamer's whole life: one hand-over after another, each finished and
// answered, until the socket ends.
[[noreturn]] void serve(int socket, const FileCalls& calls) {
    // A session of its own: no signal sent to the program's process group
    // or its terminal reaches it.
    setsid();
    for (const int number : kIgnored) {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
    socket = keepOnly(socket);
    char bytes[kLargestRequest];
    for (;;) {
        iovec part{bytes, sizeof bytes};
        alignas(cmsghdr) char control[CMSG_SPACE(kDescriptors * sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            _exit(0);  // the program has closed its end, or has gone
        }
        int fds[kDescriptors] = {-1, -1};
        std::size_t received = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
                continue;
            }
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (received < kDescriptors) {
                    fds[received] = fd;
                } else {
                    close(fd);
                }
                ++received;
            }
        }
        Reply reply{EINVAL, 0};
        RequestHead head{};
        const auto size = static_cast<std::size_t>(got);
        if (received == kDescriptors && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
            size >= sizeof head) {
            std::memcpy(&head, bytes, sizeof head);
            const char* temporary = bytes + sizeof head;
            const char* leaf = temporary + head.temporaryLength;
            if (head.temporaryLength <= kPathLimit && head.leafLength <= kPathLimit &&
                sizeof head + head.temporaryLength + head.leafLength == size &&
                plainName(temporary, head.temporaryLength) && plainName(leaf, head.leafLength)) {
                reply = settle(calls, fds[0], fds[1], std::string(temporary, head.temporaryLength),
                               std::string(leaf, head.leafLength));
            }
        }
        for (const int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
        // An answer that cannot be sent has no one to go to: the program
        // has gone, and the next receive ends the renamer.
        while (send(socket, &reply, sizeof reply, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }
}

std::atomic<Renamer*> current{nullptr};

}  // namespace

Renamer::Renamer(const FileCalls& calls) {
#ifdef O_TMPFILE
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The renamer never comes back from here into the program's code.
        close(ends[0]);
        try {
            serve(ends[1], calls);
        } catch (...) {
        }
        _exit(1);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return;
    }
    // Never one of the standard streams, which the program may have been
    // started without: its console would go into the socket.
    socket_ = fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
    close(ends[0]);
    pid_ = pid;
    if (socket_ < 0) {
        return;  // the renamer sees the end of its socket, and ends
    }
    running_.store(true, std::memory_order_relaxed);
#else
    (void)calls;
#endif
}

Renamer::~Renamer() {
    if (socket_ >= 0) {
        close(socket_);
    }
    // Nothing is in flight (every exchange waits for its answer), so the
    // renamer ends at once.
    if (pid_ > 0) {
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

Renamer::Answer Renamer::rename(int file, int directory, const std::string& temporary,
                                const std::string& leaf) {
    Answer answer;
    if (temporary.size() > kPathLimit || leaf.size() > kPathLimit) {
        answer.error = ENAMETOOLONG;
        return answer;
    }
    const RequestHead head{static_cast<std::uint32_t>(temporary.size()),
                           static_cast<std::uint32_t>(leaf.size())};
    std::string bytes(sizeof head, '\0');
    std::memcpy(bytes.data(), &head, sizeof head);
    bytes += temporary;
    bytes += leaf;
    iovec part{bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(kDescriptors * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(kDescriptors * sizeof(int));
    const int fds[kDescriptors] = {file, directory};
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);

    const std::lock_guard<std::mutex> lock(exchange_);
    const auto lost = [&] {
        running_.store(false, std::memory_order_relaxed);
        answer.lost = true;
        return answer;
    };
    if (!running()) {
        return lost();
    }
    ssize_t sent = 0;
    do {
        sent = sendmsg(socket_, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(bytes.size())) {
        return lost();
    }
    Reply reply{};
    ssize_t got = 0;
    do {
        got = recv(socket_, &reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof reply)) {
        return lost();
    }
    answer.error = reply.error;
    answer.linked = reply.linked != 0;
    return answer;
}

ProgramRenamer::ProgramRenamer() {
#ifdef O_TMPFILE
    renamer_.emplace();
    if (renamer_->running()) {
        current.store(&*renamer_);
    }
#endif
}

ProgramRenamer::~ProgramRenamer() {
    current.store(nullptr);
}

Renamer* programRenamer() {
    return current.load();
}

}  // namespace tormil

#endif
