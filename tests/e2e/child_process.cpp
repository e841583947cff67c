/*
 * Starts other programs with posix_spawnp and waits for them. Both constructors and run_command()
 * first list the redirections in a FileActions, then hand it to spawn(), which builds the
 * environment and returns the pid. A ChildProcess is then followed by polling: running() does the
 * non-blocking wait, and stop(), which the destructor calls, signals the child and relies on
 * running() to notice its end. run_command() instead reads the child's output from a pipe until
 * end of file or the deadline, then waits once.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// posix_spawn's file actions, released on every path.
class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void open(int fd, const std::filesystem::path& path, int flags) {
        posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0644);
    }
    void dup(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
    void close(int fd) { posix_spawn_file_actions_addclose(&actions_, fd); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// A null-terminated array of pointers into `texts`, as exec wants it.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    // The pointers borrow the strings' own buffers, so `texts` must outlive the result and stay
    // unchanged.
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

pid_t spawn(const std::vector<std::string>& argv, const FileActions& actions,
            const std::vector<std::string>& extra_environment = {}) {
    if (argv.empty()) {
        throw std::invalid_argument("no program to start");
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    // Later entries win: the extra ones replace inherited ones of the same name.
    for (const std::string& extra : extra_environment) {
        // The name keeps its '=' so that only the exact variable matches: "TZ=VLM-5:30" gives
        // "TZ=", which drops an inherited "TZ=UTC" but leaves "TZDIR=/x" alone.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment,
                      [&](const std::string& entry) { return entry.starts_with(name); });
        environment.push_back(extra);
    }
    std::vector<char*> args = c_strings(argv);
    // Taken only now that `environment` is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp = c_strings(environment);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), envp.data());
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    return pid;
}

// Closes a descriptor when it goes.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& log_file,
                           const std::vector<std::string>& extra_environment) {
    FileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.open(STDOUT_FILENO, log_file, O_WRONLY | O_CREAT | O_APPEND);
    // Actions run in the order they were added, so the log is already open here; both streams then
    // share one open file and its append mode.
    actions.dup(STDOUT_FILENO, STDERR_FILENO);
    pid_ = spawn(argv, actions, extra_environment);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& output_file,
                           const std::filesystem::path& log_file) {
    FileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.open(STDOUT_FILENO, output_file, O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(STDERR_FILENO, log_file, O_WRONLY | O_CREAT | O_APPEND);
    pid_ = spawn(argv, actions);
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    // Once reaped, the pid may belong to another process, so it is not waited on again.
    if (reaped_) {
        return false;
    }
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    // Zero means the child still runs. ECHILD means there is no such child left to wait for; it
    // counts as ended, with status 0.
    if (result == pid_ || (result < 0 && errno == ECHILD)) {
        reaped_ = true;
        status_ = status;
        return false;
    }
    return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    // Also reaps a child that has already exited, so SIGTERM does not go to a reaped pid and a
    // second stop() does nothing.
    if (!running()) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running()) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this wait may block without a deadline.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        status_ = status;
    }
}

CommandResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    int fds[2];
    // Close-on-exec keeps both original ends out of the program; the copy that dup puts on its
    // standard output does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    FileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.dup(write_end.get(), STDOUT_FILENO);
    const pid_t pid = spawn(argv, actions);
    // With this copy still open, the read below would not see end of file and the loop would last
    // until the timeout.
    write_end.reset();

    CommandResult result;
    const auto deadline = Clock::now() + timeout;
    bool timed_out = false;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd poll_fd{read_end.get(), POLLIN, 0};
        if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;  // an interruption or the deadline: the loop head decides
        }
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (timed_out) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // After a timeout or a death by signal exit_code keeps its -1, while the output read so far is
    // still returned.
    if (!timed_out && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace velmora::e2e
