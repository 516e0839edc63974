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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace tormil::testing
