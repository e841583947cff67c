/*
 * Answers HTTP requests on a loopback socket from one background thread that handles connections
 * one after another. The constructor binds and listens before it starts the thread, so a client
 * can connect as soon as the object exists. For each connection the thread reads one request,
 * records it under the mutex, wakes the waiting tests, and then replies or keeps the connection
 * open in silence. The waits for a connection, for request bytes and between reply lines also
 * watch an eventfd, so the destructor can end the thread from any of them.
 */
#include "support/local_http_server_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace velmora::testing {
namespace {

// Returns a bound socket that the caller must close, and puts its port into `port`.
int bound_loopback_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind to 127.0.0.1 failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F may have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::optional<std::string> status_line,
                                 std::chrono::milliseconds pause_between_lines)
    : status_line_(std::move(status_line)), pause_between_lines_(pause_between_lines) {
    listener_ = bound_loopback_socket(port_);
    if (::listen(listener_, 8) != 0) {
        ::close(listener_);
        throw std::runtime_error("listen failed");
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    // An eventfd takes eight-byte writes. Nothing reads the value back, so the descriptor stays
    // readable and every later wait of the thread ends too.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    // The thread uses both descriptors until it returns, so they are closed only after the join.
    thread_.join();
    ::close(wake_);
    ::close(listener_);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool LocalHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts from the server's start, not from this call: requests already recorded satisfy it at
    // once.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<ReceivedRequest> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

// True when `fd` has data; false when the server is being ended.
bool LocalHttpServer::wait_readable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply repeated.
    while (::poll(fds, 2, -1) < 0) {
    }
    // The wake-up wins even when `fd` has data as well.
    return (fds[1].revents & POLLIN) == 0;
}

std::optional<ReceivedRequest> LocalHttpServer::read_request(int connection) {
    std::string data;
    std::size_t header_end = std::string::npos;
    std::size_t body_length = 0;
    char buffer[4096];
    for (;;) {
        // The 4 is the blank line's "\r\n\r\n": with the headers ending at 50 and a body of 10
        // bytes, 64 bytes are needed.
        if (header_end != std::string::npos && data.size() >= header_end + 4 + body_length) {
            break;
        }
        if (!wait_readable(connection)) {
            return std::nullopt;
        }
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(count));
        if (header_end == std::string::npos) {
            header_end = data.find("\r\n\r\n");
            if (header_end != std::string::npos) {
                // Lowering keeps the offsets, so `at` is valid in `data` too. The leading line
                // break keeps longer names ending in "content-length" from matching; with it the
                // pattern is 17 characters long.
                const auto at = lower(data.substr(0, header_end)).find("\r\ncontent-length:");
                if (at != std::string::npos) {
                    body_length = std::stoul(data.substr(at + 17));
                }
            }
        }
    }
    ReceivedRequest request;
    std::size_t line_start = 0;
    bool first = true;
    // The last header's line break is at header_end, so line_start then moves past it and the loop
    // ends.
    while (line_start < header_end) {
        auto line_end = data.find("\r\n", line_start);
        const std::string line = data.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        if (first) {
            const auto space = line.find(' ');
            request.method = line.substr(0, space);
            // For "POST /ping HTTP/1.1" the spaces are at 4 and 10, so 5 characters from 5 on give
            // "/ping".
            request.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    request.body = data.substr(header_end + 4, body_length);
    return request;
}

void LocalHttpServer::send_reply(int connection) {
    // A body where the status allows one, so the client's not reading it is tried.
    const bool bodyless = status_line_->starts_with("204") || status_line_->starts_with("304");
    const std::string body = bodyless ? "" : "{\"ok\": true}";
    // The blank line and the body go out as one piece, so a pause applies four times per reply.
    const std::vector<std::string> lines = {
        "HTTP/1.1 " + *status_line_ + "\r\n",
        "Content-Length: " + std::to_string(body.size()) + "\r\n",
        "Connection: close\r\n",
        "\r\n" + body,
    };
    for (const auto& line : lines) {
        if (pause_between_lines_.count() > 0) {
            pollfd wake = {wake_, POLLIN, 0};
            // The pause is a poll on the eventfd, so ending the server cuts it short.
            if (::poll(&wake, 1, static_cast<int>(pause_between_lines_.count())) > 0) {
                return;  // the server is being ended
            }
        }
        // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE and could
        // end the test process.
        [[maybe_unused]] const auto sent =
            ::send(connection, line.data(), line.size(), MSG_NOSIGNAL);
    }
}

void LocalHttpServer::serve() {
    std::vector<int> silent_connections;
    while (wait_readable(listener_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        auto request = read_request(connection);
        if (request) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                requests_.push_back(std::move(*request));
            }
            changed_.notify_all();
        }
        // Moving the request out above leaves the optional engaged, so it still tells whether one
        // was read.
        if (request && !status_line_) {
            silent_connections.push_back(connection);  // held open until the server ends
            continue;
        }
        if (request) {
            send_reply(connection);
        }
        ::close(connection);
    }
    for (const int connection : silent_connections) {
        ::close(connection);
    }
}

int closed_local_port() {
    int port = 0;
    const int fd = bound_loopback_socket(port);
    ::close(fd);  // bound but never listening: a connection is refused
    return port;
}

}  // namespace velmora::testing
