// A private message bus and a RealtimeKit stand-in on it, so the tests ask a
// kit of their own and never the machine's system bus.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "support/process_test_support.h"

namespace velmora::testing {

// A dbus-daemon of the test's own, with an open policy and no services to start.
class PrivateBus {
  public:
    PrivateBus();
    const std::string& address() const { return address_; }

  private:
    TemporaryFolder folder_;
    std::string address_;
    std::unique_ptr<e2e::ChildProcess> daemon_;
};

// Answers RealtimeKit's properties and MakeThreadRealtime on `bus_address`
// from a thread of its own, and records each MakeThreadRealtime call.
class FakeRealtimeKit {
  public:
    enum class Answer { GRANT, REFUSE, SILENT };
    struct Settings {
        Answer answer = Answer::GRANT;
        std::int32_t max_priority = 20;
        std::int64_t rttime_max_usec = 200000;
    };
    struct Call {
        std::uint64_t thread_id = 0;
        std::uint32_t priority = 0;
        rlimit rttime{};  // this process's RLIMIT_RTTIME when the call came
    };

    FakeRealtimeKit(const std::string& bus_address, Settings settings);
    ~FakeRealtimeKit();
    FakeRealtimeKit(const FakeRealtimeKit&) = delete;
    FakeRealtimeKit& operator=(const FakeRealtimeKit&) = delete;

    std::vector<Call> calls() const;

    struct Service;  // the GDBus side, on the kit's thread

  private:
    std::unique_ptr<Service> service_;
    std::thread thread_;
};

}  // namespace velmora::testing
