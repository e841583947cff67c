#include "support/http_post.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace velmora {
namespace {

// How often the transfer loop looks at the clock while it waits for the network.
constexpr int POLL_SLICE_MS = 50;

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Keeps the easy handle in the multi handle for the transfer, and takes it out again
// on every way out: libcurl wants it removed before either is cleaned up.
class AddedHandle {
  public:
    AddedHandle(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        const CURLMcode result = curl_multi_add_handle(multi, easy);
        if (result != CURLM_OK) {
            throw std::runtime_error(std::string("HTTP client refused the request: ") +
                                     curl_multi_strerror(result));
        }
    }
    ~AddedHandle() { curl_multi_remove_handle(multi_, easy_); }
    AddedHandle(const AddedHandle&) = delete;
    AddedHandle& operator=(const AddedHandle&) = delete;

  private:
    CURLM* multi_;
    CURL* easy_;
};

struct ReplyState {
    std::string reason;
    bool body_started = false;
};

std::string_view trim_line_end(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

// Keeps the reason phrase of each status line ("HTTP/1.1 500 Internal Server Error"),
// so after a "100 Continue" the final reply's phrase is the one kept.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        auto& state = *static_cast<ReplyState*>(user);
        const auto code_start = line.find(' ');
        const auto reason_start =
            code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
        state.reason = reason_start == std::string_view::npos
                           ? std::string()
                           : std::string(trim_line_end(line.substr(reason_start + 1)));
    }
    return length;
}

// The body is not wanted: stop at its first byte instead of waiting for all of it.
std::size_t on_body(char*, std::size_t, std::size_t, void* user) {
    static_cast<ReplyState*>(user)->body_started = true;
    return 0;
}

template <typename Value>
void set_option(CURL* curl, CURLoption option, Value value) {
    const CURLcode result = curl_easy_setopt(curl, option, value);
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("HTTP client option refused: ") +
                                 curl_easy_strerror(result));
    }
}

template <typename Value>
Value info(CURL* curl, CURLINFO what) {
    Value value{};
    curl_easy_getinfo(curl, what, &value);
    return value;
}

// Bytes moved so far either way, headers included: any change means the server is
// still talking to us.
curl_off_t bytes_moved(CURL* curl) {
    return info<curl_off_t>(curl, CURLINFO_SIZE_UPLOAD_T) +
           info<curl_off_t>(curl, CURLINFO_SIZE_DOWNLOAD_T) +
           static_cast<curl_off_t>(info<long>(curl, CURLINFO_HEADER_SIZE));
}

// Runs the transfer to its end. libcurl's connect time-out covers name resolution,
// connecting and TLS; from then on the transfer fails when no byte moves for
// `timeout`, which is the time-out of each single wait rather than of the whole.
CURLcode run_transfer(CURLM* multi, CURL* easy, std::chrono::milliseconds timeout,
                      const std::atomic<bool>* cancelled) {
    using Clock = std::chrono::steady_clock;
    auto last_activity = Clock::now();
    curl_off_t moved = 0;
    bool transferring = false;
    for (;;) {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (performed != CURLM_OK) {
            throw HttpExchangeError(curl_multi_strerror(performed));
        }
        if (running == 0) {
            break;
        }
        if (cancelled != nullptr && cancelled->load()) {
            throw HttpExchangeError("Cancelled: the program is ending");
        }
        const auto now = Clock::now();
        if (!transferring && info<curl_off_t>(easy, CURLINFO_PRETRANSFER_TIME_T) > 0) {
            transferring = true;
            last_activity = now;
        }
        if (const curl_off_t now_moved = bytes_moved(easy); now_moved != moved) {
            moved = now_moved;
            last_activity = now;
        }
        if (transferring && now - last_activity >= timeout) {
            throw HttpExchangeError("Timed out: no data from the server for " +
                                    std::to_string(timeout.count()) + " ms");
        }
        const CURLMcode polled = curl_multi_poll(multi, nullptr, 0, POLL_SLICE_MS, nullptr);
        if (polled != CURLM_OK) {
            throw HttpExchangeError(curl_multi_strerror(polled));
        }
    }
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            return message->data.result;
        }
    }
    throw HttpExchangeError("the transfer ended without a result");
}

}  // namespace

std::string HttpStatus::error_description() const {
    std::string text = "HTTP Error " + std::to_string(code);
    if (!reason.empty()) {
        text += ": " + reason;
    }
    return text;
}

void init_http_client() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("HTTP client could not be set up: ") +
                                 curl_easy_strerror(result));
    }
}

HttpStatus http_post(const HttpPostRequest& request) {
    init_http_client();
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!easy || !multi) {
        throw std::runtime_error("HTTP client could not be created");
    }
    std::unique_ptr<curl_slist, HeaderListFree> headers;
    for (const auto& header : request.headers) {
        curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
        if (appended == nullptr) {
            throw std::bad_alloc();
        }
        // The first append makes the list; later ones return the same head.
        if (!headers) {
            headers.reset(appended);
        }
    }

    ReplyState reply;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    set_option(handle, CURLOPT_URL, request.url.c_str());
    set_option(handle, CURLOPT_POST, 1L);
    set_option(handle, CURLOPT_POSTFIELDS, request.body.data());
    set_option(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set_option(handle, CURLOPT_HTTPHEADER, headers.get());
    set_option(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    // Signals are process-wide; a background thread must not take them over.
    set_option(handle, CURLOPT_NOSIGNAL, 1L);
    set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    set_option(handle, CURLOPT_HEADERFUNCTION, &on_header);
    set_option(handle, CURLOPT_HEADERDATA, &reply);
    set_option(handle, CURLOPT_WRITEFUNCTION, &on_body);
    set_option(handle, CURLOPT_WRITEDATA, &reply);
    set_option(handle, CURLOPT_ERRORBUFFER, error_text);

    CURLcode result = CURLE_OK;
    {
        AddedHandle added(multi.get(), handle);
        result = run_transfer(multi.get(), handle, request.timeout, request.cancelled);
    }
    // Stopping at the body's first byte shows up as a write error; the reply is complete.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && reply.body_started)) {
        throw HttpExchangeError(error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
    }
    const long code = info<long>(handle, CURLINFO_RESPONSE_CODE);
    if (code == 0) {
        throw HttpExchangeError("no HTTP reply");
    }
    return {code, reply.reason};
}

}  // namespace velmora
