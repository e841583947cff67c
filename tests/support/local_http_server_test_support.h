// A tiny HTTP/1.1 server on 127.0.0.1 for the usage-ping tests. It takes one
// request per connection, records it, and answers with a fixed status line, or,
// when told to stay silent, keeps the connection open without a byte of reply.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class LocalHttpServer {
  public:
    // `status_line` such as "204 No Content"; none: never answer. With a pause, the
    // reply goes out one line at a time, the pause before each line, as a slow server's.
    explicit LocalHttpServer(std::optional<std::string> status_line = "204 No Content",
                             std::chrono::milliseconds pause_between_lines = {});
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::string url(const std::string& path = "/ping") const;

    // Waits until `count` requests have been received; false when the time ran out.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15));
    std::vector<ReceivedRequest> requests() const;

  private:
    void serve();
    std::optional<ReceivedRequest> read_request(int connection);
    bool wait_readable(int fd);
    void send_reply(int connection);

    std::optional<std::string> status_line_;
    std::chrono::milliseconds pause_between_lines_;
    int listener_ = -1;
    int wake_ = -1;  // eventfd that ends the server
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
int closed_local_port();

}  // namespace velmora::testing
