// One HTTP(S) POST through libcurl, with a time-out for each network operation
// rather than for the exchange as a whole. Only the reply's status is taken; its
// body is never read.
#pragma once

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

struct HttpPostRequest {
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent;
    // For connecting (with name resolution and TLS set-up), and for every wait while
    // sending or receiving: the exchange fails when no data moves for this long.
    std::chrono::milliseconds timeout{6000};
    // When given and set, the exchange ends at its next wait (within a tenth of
    // a second) with HttpExchangeError, so the program can end without waiting
    // for a slow server.
    const std::atomic<bool>* cancelled = nullptr;
};

struct HttpStatus {
    long code = 0;
    std::string reason;  // the reason phrase of the status line; empty when the server sent none

    bool success() const { return code >= 200 && code <= 299; }
    // "HTTP Error 500: Internal Server Error"
    std::string error_description() const;
};

// No reply came back: name resolution, connection, TLS (a failed certificate check
// included), sending or receiving failed, or a time-out ran out. what() describes it.
class HttpExchangeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Sets up the HTTP client for the process. Call it on one thread before others post;
// later calls do nothing.
void init_http_client();

// Posts the request and returns the final reply's status as soon as its headers are
// in. The server's certificate and host name are checked as libcurl does by default.
// Throws HttpExchangeError; any other failure (no memory, say) passes as it is.
HttpStatus http_post(const HttpPostRequest& request);

}  // namespace velmora
