// Programs that the end-to-end test starts: a child that runs beside the test
// (the program under test, the player, the recorder) and is always stopped and
// reaped when its owner goes, and a short command whose output is read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::e2e {

class ChildProcess {
  public:
    // Starts `argv` with its standard output and error appended to `log_file`
    // and no standard input, in this process's environment plus `extra_environment`
    // ("NAME=value" entries). Throws std::runtime_error when it cannot start.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                 const std::vector<std::string>& extra_environment = {});
    // Same, with the standard output alone going to `output_file` (truncated).
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output_file,
                 const std::filesystem::path& log_file);
    // Stops the child (SIGTERM, then SIGKILL after a grace period) and reaps it.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True while the child has not exited; reaps it when it has.
    bool running();
    // The wait status once the child has exited (see running()).
    int exit_status() const { return status_; }
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

struct CommandResult {
    int exit_code = -1;  // -1 when the command did not run or ended by a signal
    std::string output;  // its standard output
};

// Runs `argv` to its end (killed after `timeout`) and returns its standard output.
CommandResult run_command(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

}  // namespace velmora::e2e
