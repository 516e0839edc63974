#include "system/renamer.h"

#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <map>

#include <fcntl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/path_name.h"

namespace tormil {
namespace {

// One message of a SOCK_SEQPACKET socket, sent and received whole or not at
// all, for each rename begun: this head, the temporary's name, the
// destination's, and the numbers of the renames done since the last
// message, with the file's and the directory's descriptors beside them.
struct Head {
    std::uint64_t number;
    // The destination as the program found it just before its link (0, 0:
    // there was none).
    std::uint64_t leafDevice;
    std::uint64_t leafInode;
    std::uint32_t temporaryLength;
    std::uint32_t leafLength;
    std::uint32_t doneCount;
    std::uint32_t unused;
};

constexpr std::size_t kDescriptors = 2;  // the file, the directory
constexpr std::size_t kMostDone = 64;    // in one message; the rest go with the next
constexpr std::size_t kLargestMessage =
    sizeof(Head) + 2 * kPathLimit + kMostDone * sizeof(std::uint64_t);

// What the program survives (it stops a batch on the first four, and takes
// the others as failed writes), and job control's stops, which must not
// hold the renamer either.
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

// A name the renamer may rename or remove: one component, no NUL.
bool plainName(const char* bytes, std::size_t length) {
    return length > 0 && std::memchr(bytes, '\0', length) == nullptr &&
           std::memchr(bytes, '/', length) == nullptr;
}

// A rename the program has begun and not yet said done.
struct Begun {
    int file = -1;
    int directory = -1;
    std::string temporary;
    std::string leaf;
    std::uint64_t leafDevice = 0;
    std::uint64_t leafInode = 0;
};

// What the program would have done had it lived: the temporary name, where
// it still holds the file, put over the destination, or removed. A
// destination that someone else has replaced since (a rerun of the job, say,
// while the renamer waited for a processor) keeps that version: only the
// name is removed.
void finish(const FileCalls& calls, const Begun& begun) {
    struct stat file;
    struct stat named;
    if (fstat(begun.file, &file) != 0 ||
        fstatat(begun.directory, begun.temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != file.st_dev || named.st_ino != file.st_ino) {
        return;  // never named, or already renamed or removed
    }
    struct stat leaf;
    const bool there =
        fstatat(begun.directory, begun.leaf.c_str(), &leaf, AT_SYMLINK_NOFOLLOW) == 0;
    const bool unchanged = there ? static_cast<std::uint64_t>(leaf.st_dev) == begun.leafDevice &&
                                       static_cast<std::uint64_t>(leaf.st_ino) == begun.leafInode
                                 : begun.leafDevice == 0 && begun.leafInode == 0;
    if (!unchanged || calls.renameAt(begun.directory, begun.temporary.c_str(), begun.directory,
                                     begun.leaf.c_str()) != 0) {
        calls.unlinkAt(begun.directory, begun.temporary.c_str(), 0);
        return;
    }
    const int directory = calls.openAt(begun.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (directory >= 0) {
        calls.fsync(directory);
        close(directory);
    }
}

void forget(Begun& begun) {
    close(begun.file);
    close(begun.directory);
}

// The renamer's whole life: it notes every rename begun and forgets it once
// told it is done, until the socket ends; then it finishes what is left.
[[noreturn]] void serve(int socket, const FileCalls& calls) {
    // A session of its own: no signal sent to the program's process group
    // or its terminal reaches it.
    setsid();
#ifdef PR_SET_NAME
    // Told apart from the program in ps and top.
    prctl(PR_SET_NAME, "tormil-renamer");
#endif
    for (const int number : kIgnored) {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
    socket = keepOnly(socket);
    std::map<std::uint64_t, Begun> begun;
    char bytes[kLargestMessage];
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
            break;  // the program has closed its end, or has gone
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
        Head head{};
        const auto size = static_cast<std::size_t>(got);
        bool kept = false;
        if (size >= sizeof head && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0) {
            std::memcpy(&head, bytes, sizeof head);
            const char* temporary = bytes + sizeof head;
            const char* leaf = temporary + head.temporaryLength;
            const char* done = leaf + head.leafLength;
            if (head.temporaryLength <= kPathLimit && head.leafLength <= kPathLimit &&
                head.doneCount <= kMostDone &&
                sizeof head + head.temporaryLength + head.leafLength +
                        head.doneCount * sizeof(std::uint64_t) ==
                    size) {
                for (std::uint32_t i = 0; i < head.doneCount; ++i) {
                    std::uint64_t number = 0;
                    std::memcpy(&number, done + i * sizeof number, sizeof number);
                    if (const auto it = begun.find(number); it != begun.end()) {
                        forget(it->second);
                        begun.erase(it);
                    }
                }
                if (received == kDescriptors && plainName(temporary, head.temporaryLength) &&
                    plainName(leaf, head.leafLength) && begun.count(head.number) == 0) {
                    begun[head.number] = Begun{fds[0],
                                               fds[1],
                                               std::string(temporary, head.temporaryLength),
                                               std::string(leaf, head.leafLength),
                                               head.leafDevice,
                                               head.leafInode};
                    kept = true;
                }
            }
        }
        if (!kept) {
            for (const int fd : fds) {
                if (fd >= 0) {
                    close(fd);
                }
            }
        }
    }
    for (auto& [number, rename] : begun) {
        finish(calls, rename);
        forget(rename);
    }
    _exit(0);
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
    // The renamer finds nothing left to finish, and ends at once.
    if (pid_ > 0) {
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::uint64_t Renamer::begin(int file, int directory, const std::string& temporary,
                             const std::string& leaf) {
    if (!running() || temporary.empty() || leaf.empty() || temporary.size() > kPathLimit ||
        leaf.size() > kPathLimit) {
        return 0;
    }
    const std::uint64_t number = next_.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::uint64_t> done;
    {
        const std::lock_guard<std::mutex> lock(doneLock_);
        const std::size_t count = std::min(done_.size(), kMostDone);
        done.assign(done_.begin(), done_.begin() + static_cast<std::ptrdiff_t>(count));
        done_.erase(done_.begin(), done_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // The destination as it is now, so that the renamer never puts this
    // version over one that someone else has put there since.
    struct stat destination;
    const bool there = fstatat(directory, leaf.c_str(), &destination, AT_SYMLINK_NOFOLLOW) == 0;
    const Head head{number,
                    there ? static_cast<std::uint64_t>(destination.st_dev) : 0,
                    there ? static_cast<std::uint64_t>(destination.st_ino) : 0,
                    static_cast<std::uint32_t>(temporary.size()),
                    static_cast<std::uint32_t>(leaf.size()),
                    static_cast<std::uint32_t>(done.size()),
                    0};
    std::string bytes(sizeof head, '\0');
    std::memcpy(bytes.data(), &head, sizeof head);
    bytes += temporary;
    bytes += leaf;
    bytes.append(reinterpret_cast<const char*>(done.data()), done.size() * sizeof(std::uint64_t));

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
    ssize_t sent = 0;
    do {
        sent = sendmsg(socket_, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(bytes.size())) {
        running_.store(false, std::memory_order_relaxed);  // gone: told no more
        return 0;
    }
    return number;
}

void Renamer::done(std::uint64_t begun) {
    if (begun != 0) {
        const std::lock_guard<std::mutex> lock(doneLock_);
        done_.push_back(begun);
    }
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
