#include "tests/support/fat_mount.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/statfs.h>
#endif

namespace tormil::testing {
namespace {

// Runs a command to its end, its output dropped; its exit status, or -1.
int run(const std::vector<std::string>& words) {
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& w : words) {
            argv.push_back(const_cast<char*>(w.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool onPath(const std::string& program) {
    return run({"sh", "-c", "command -v " + program}) == 0;
}

bool isFuseMount(const std::filesystem::path& dir) {
#ifdef __linux__
    struct statfs fs;
    return statfs(dir.c_str(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == 0x65735546u;
#else
    (void)dir;
    return false;
#endif
}

}  // namespace

FatMount::FatMount() : mountPoint_(scratch_.path() / "mnt") {
    if (!onPath("mkfs.vfat") || !onPath("fusefat") || !onPath("fusermount")) {
        whyNot_ = "mkfs.vfat, fusefat or fusermount is missing (Debian packages dosfstools and "
                  "fusefat; see scripts/install-deps)";
        return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "/dev/fuse cannot be opened here";
        return;
    }
    const std::string image = (scratch_.path() / "fat.img").string();
    std::filesystem::create_directory(mountPoint_);
    if (run({"truncate", "-s", "8M", image}) != 0 || run({"mkfs.vfat", image}) != 0) {
        whyNot_ = "mkfs.vfat could not make an image";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("fusefat", "fusefat", "-f", "-o", "rw+", image.c_str(), mountPoint_.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
        if (isFuseMount(mountPoint_)) {
            mounted_ = true;
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    whyNot_ = "fusefat could not mount the image here";
}

FatMount::~FatMount() {
    if (mounted_) {
        run({"fusermount", "-u", mountPoint_.string()});
    }
    if (pid_ > 0) {
        int status = 0;
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            run({"fusermount", "-u", "-z", mountPoint_.string()});
        }
    }
}

}  // namespace tormil::testing
