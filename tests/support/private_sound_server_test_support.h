// A PulseAudio server of the test's own, beside the session's: a test may kill
// it, restart it or unload its devices without disturbing the other tests.
// Its null sinks run at 44100 Hz in stereo; "PULSE_SERVER" points at it for
// the test's scope.
#pragma once

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "support/process_test_support.h"

namespace velmora::testing {

class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(std::vector<std::string> null_sinks = {"velmora_in", "velmora_out"})
        : null_sinks_(std::move(null_sinks)), env_("PULSE_SERVER", address()) {
        start();
    }

    std::string address() const { return "unix:" + folder_ / "native"; }

    // Starts the server (again) and waits until it answers; throws when it does not.
    void start() {
        const std::string config = folder_ / "server.pa";
        std::ofstream out(config);
        out << "load-module module-native-protocol-unix socket=" << (folder_ / "native")
            << " auth-anonymous=1\n";
        for (const std::string& sink : null_sinks_) {
            out << "load-module module-null-sink sink_name=" << sink
                << " sink_properties=device.description=" << sink << " rate=44100 channels=2\n";
        }
        out.close();
        server_.reset();
        server_ = std::make_unique<e2e::ChildProcess>(
            std::vector<std::string>{"pulseaudio", "-n", "-F", config, "--daemonize=no",
                                     "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                                     "--system=no"},
            folder_ / "server.log",
            // Off the session's bus: the session's own server already holds the
            // server's bus name there.
            std::vector<std::string>{"PULSE_RUNTIME_PATH=" + folder_ / "runtime",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ / "no-bus"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pactl({"info"}).exit_code != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the private sound server did not start:\n" +
                                         read_text_file(folder_ / "server.log"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Ends the server at once, as a crash would.
    void kill() {
        if (server_) {
            ::kill(server_->pid(), SIGKILL);
            server_->stop();
            server_.reset();
        }
    }

    e2e::CommandResult pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), {"pactl", "--server=" + address()});
        return e2e::run_command(args, std::chrono::seconds(10));
    }

    // The index of the module that made the null sink `sink`, or none.
    std::optional<std::string> module_of(const std::string& sink) const {
        const std::string list = pactl({"list", "short", "modules"}).output;
        std::size_t start = 0;
        while (start < list.size()) {
            const std::size_t end = std::min(list.find('\n', start), list.size());
            const std::string line = list.substr(start, end - start);
            if (line.find("module-null-sink") != std::string::npos &&
                line.find("sink_name=" + sink + " ") != std::string::npos) {
                return line.substr(0, line.find('\t'));
            }
            start = end + 1;
        }
        return std::nullopt;
    }

  private:
    TemporaryFolder folder_;
    std::vector<std::string> null_sinks_;
    ScopedEnv env_;
    std::unique_ptr<e2e::ChildProcess> server_;
};

}  // namespace velmora::testing
