#include "tests/support/child_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace tormil::testing {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
    static std::atomic<unsigned> counter{0};
    stem_ = options.directory.string() + ".child" + std::to_string(getpid()) + "-" +
            std::to_string(counter++);
    {
        std::ofstream in(stem_ + ".in", std::ios::binary | std::ios::trunc);
        in.write(options.input.data(), static_cast<std::streamsize>(options.input.size()));
    }
    std::vector<std::string> words = options.launcher;
    words.push_back(programPath());
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    const std::string program = words.front();
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only calls what is
    // safe between fork and exec.
    std::vector<std::pair<std::string, std::string>> set = {{"LC_ALL", options.locale},
                                                            {"LANG", options.locale}};
    set.insert(set.end(), options.environment.begin(), options.environment.end());
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string variable = *e;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto& pair : set) {
            replaced = replaced || pair.first == name;
        }
        if (!replaced) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : set) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    int closedPipe[2] = {-1, -1};
    if (options.standardOutput == ChildOptions::Output::closedPipe && pipe(closedPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string inName = stem_ + ".in";
    const std::string outName = stem_ + ".out";
    const std::string errName = stem_ + ".err";
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // The child: only calls that are safe between fork and exec.
        if (chdir(options.directory.c_str()) != 0) {
            _exit(126);
        }
        const int in =
            open(options.inputFile.empty() ? inName.c_str() : options.inputFile.c_str(), O_RDONLY);
        int out = -1;
        switch (options.standardOutput) {
            case ChildOptions::Output::file:
                out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                break;
            case ChildOptions::Output::fullDevice:
                out = open("/dev/full", O_WRONLY);
                break;
            case ChildOptions::Output::closedPipe:
                close(closedPipe[0]);
                out = closedPipe[1];
                break;
            case ChildOptions::Output::closed:
                break;
        }
        const int err = options.errorToOutput
                            ? out
                            : open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool closed = options.standardOutput == ChildOptions::Output::closed;
        if (in < 0 || (out < 0 && !closed) || err < 0 || dup2(in, 0) < 0 ||
            (closed ? close(1) != 0 && errno != EBADF : dup2(out, 1) < 0) || dup2(err, 2) < 0) {
            _exit(126);
        }
        if (options.addressSpaceLimit > 0) {
            rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.fileSizeLimit > 0) {
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // A program killed by a signal that dumps core leaves none here.
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The test's own dispositions and mask are not the program's (a test
        // run from nohup has SIGHUP ignored).
        for (const int number : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ}) {
            std::signal(number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (closedPipe[0] >= 0) {
        // The reader goes at once: every write of the child fails.
        close(closedPipe[0]);
        close(closedPipe[1]);
    }
}

ChildProcess::~ChildProcess() {
    if (!waited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
}

void ChildProcess::signal(int number) const {
    kill(pid_, number);
}

ChildRun ChildProcess::wait() {
    ChildRun result;
    int raw = 0;
    rusage usage{};
    while (wait4(pid_, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    waited_ = true;
    result.run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.run.out = slurp(stem_ + ".out");
    result.run.rawOut = result.run.out;
    result.run.err = slurp(stem_ + ".err");
    result.peakKilobytes = usage.ru_maxrss;
    for (const char* end : {".in", ".out", ".err"}) {
        std::remove((stem_ + end).c_str());
    }
    return result;
}

ChildRun ChildProcess::waitAtMost(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    bool timedOut = false;
    for (;;) {
        // Whether it has ended, leaving it to be waited for.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ChildRun result = wait();
    result.timedOut = timedOut;
    return result;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', at), directories.size());
        const std::string candidate = directories.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        at = end + 1;
    }
    return "";
}

ChildRun runChild(const ChildOptions& options) {
    ChildProcess child(options);
    return child.wait();
}

std::vector<std::string> straceLauncher(const std::vector<std::string>& options,
                                        std::vector<std::pair<std::string, std::string>>& environment,
                                        std::string& reason) {
    const std::string strace = findProgram("strace");
    if (strace.empty()) {
        reason = "strace is not installed";
        return {};
    }
    environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    std::vector<std::string> launcher = {strace, "-qq", "-o", "/dev/null"};
    ChildOptions probe;
    probe.directory = std::filesystem::temp_directory_path();
    probe.arguments = {"--version"};
    probe.launcher = launcher;
    probe.environment = environment;
    if (runChild(probe).run.status != 0) {
        reason = "strace cannot trace a program here";
        return {};
    }
    launcher.insert(launcher.end(), options.begin(), options.end());
    return launcher;
}

std::vector<int> childrenOf(int pid) {
    std::vector<int> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (command) state ppid ...": the command may hold anything but
        // ends at the last parenthesis.
        const std::string stat = slurp(entry.path().string() + "/stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(end + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent && parent == pid) {
            children.push_back(std::stoi(name));
        }
    }
    return children;
}

bool waitForEnd(int pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
#ifdef SYS_pidfd_open
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        int ready = 0;
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        close(handle);
        return ready > 0;
    }
    if (errno == ESRCH) {
        return true;  // gone already
    }
#endif
    // Without process handles: until /proc shows it gone or a zombie.
    for (;;) {
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos || stat.compare(end + 1, 3, " Z ") == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double processorSeconds(int pid) {
#ifdef __linux__
    // "pid (command) state ppid ... utime stime ...": utime and stime are
    // the 14th and 15th fields, in clock ticks; the command ends at the last
    // parenthesis, the state being the 3rd field.
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(end + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) {
        return -1;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
#else
    (void)pid;
    return -1;
#endif
}

bool hasOpen(int pid, const std::filesystem::path& file) {
#ifdef __linux__
    // By device and inode, with stat itself: std::filesystem::equivalent
    // refuses two FIFOs. The descriptors may change, or the process end,
    // while they are read: every step takes its error instead of throwing.
    struct stat wanted {};
    if (stat(file.c_str(), &wanted) != 0) {
        return false;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        struct stat open {};
        if (stat(entry->path().c_str(), &open) == 0 && open.st_dev == wanted.st_dev &&
            open.st_ino == wanted.st_ino) {
            return true;
        }
    }
#else
    (void)pid;
    (void)file;
#endif
    return false;
}

bool catches(int pid, int number) {
#ifdef __linux__
    std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // A hexadecimal mask whose bit n - 1 stands for signal n.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return number >= 1 && number <= 64 && ((mask >> (number - 1)) & 1) != 0;
        }
    }
#else
    (void)pid;
    (void)number;
#endif
    return false;
}

bool waitUntil(double seconds, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#ifdef __linux__
OrphanCatcher::OrphanCatcher() {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        throw std::runtime_error("PR_SET_CHILD_SUBREAPER failed");
    }
}

OrphanCatcher::~OrphanCatcher() {
    waitForAll(60);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

OrphanCatcher::Ended OrphanCatcher::waitForAll(double seconds) {
    Ended ended;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            ended.pids.push_back(pid);
            continue;
        }
        if (pid < 0 && errno == EINTR) {
            continue;
        }
        if (pid < 0) {
            return ended;  // ECHILD: no child left
        }
        if (std::chrono::steady_clock::now() >= deadline && !ended.timedOut) {
            ended.timedOut = true;
            for (const int child : childrenOf(getpid())) {
                kill(child, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
#endif

}  // namespace tormil::testing
