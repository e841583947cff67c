// Collects the application log's entries during a test: a history handler of its
// own at DEBUG level, removed again when the capture ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_logging.h"

namespace velmora::testing {

struct CapturedEntry {
    std::string level;    // "DEBUG", "INFO", ...
    std::string message;  // the first line's text after "[LEVEL] "
    std::string text;     // the whole entry, failure report included

    // Whether a failure report follows the message.
    bool has_failure() const { return text.find('\n') != std::string::npos; }
};

class LogCapture {
  public:
    LogCapture() : previous_threshold_(LogRoot::instance().threshold()) {
        // The listener owns what it writes to: a thread that logs late never reaches
        // a capture that is gone.
        ring_->add_listener(
            LogListener{ring_.get(), "capture", [shared = shared_](const std::string& entry) {
                            {
                                std::lock_guard<std::mutex> guard(shared->mutex);
                                shared->entries.push_back(parse(entry));
                            }
                            shared->changed.notify_all();
                        }});
        LogRoot::instance().add_handler(ring_);
        LogRoot::instance().set_threshold(LogLevel::DEBUG);
    }

    ~LogCapture() {
        const LogHandler* mine = ring_.get();
        LogRoot::instance().remove_handlers_if([mine](const LogHandler& h) { return &h == mine; });
        LogRoot::instance().set_threshold(previous_threshold_);
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedEntry> entries() const {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        return shared_->entries;
    }

    // Entries whose message starts with `prefix`.
    std::vector<CapturedEntry> matching(std::string_view prefix) const {
        std::vector<CapturedEntry> found;
        for (auto& entry : entries()) {
            if (entry.message.starts_with(prefix)) {
                found.push_back(entry);
            }
        }
        return found;
    }

    std::size_t count(std::string_view prefix) const { return matching(prefix).size(); }

    // The first line of every entry, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& entry : entries()) {
            result.push_back(entry.message);
        }
        return result;
    }

    // The first lines of the entries after the first `mark` ones, in order.
    std::vector<std::string> messages_since(std::size_t mark) const {
        std::vector<std::string> result = messages();
        result.erase(result.begin(),
                     result.begin() + static_cast<std::ptrdiff_t>(std::min(mark, result.size())));
        return result;
    }

    // How many entries after the first `mark` ones have exactly `message` as their first line.
    std::size_t count_since(std::size_t mark, const std::string& message) const {
        const std::vector<std::string> since = messages_since(mark);
        return static_cast<std::size_t>(std::count(since.begin(), since.end(), message));
    }

    // Waits until an entry whose message starts with `prefix` has been logged.
    bool wait_for(std::string_view prefix,
                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        return shared_->changed.wait_for(lock, timeout, [&] {
            return std::any_of(
                shared_->entries.begin(), shared_->entries.end(),
                [&](const CapturedEntry& e) { return e.message.starts_with(prefix); });
        });
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<CapturedEntry> entries;
    };

    static CapturedEntry parse(const std::string& entry) {
        CapturedEntry parsed;
        parsed.text = entry;
        const auto open = entry.find('[');
        const auto close = entry.find("] ", open);
        if (open == std::string::npos || close == std::string::npos) {
            parsed.message = entry;
            return parsed;
        }
        parsed.level = entry.substr(open + 1, close - open - 1);
        const auto line_end = entry.find('\n', close);
        parsed.message = entry.substr(
            close + 2, line_end == std::string::npos ? std::string::npos : line_end - close - 2);
        return parsed;
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<RingLogHandler> ring_ = std::make_shared<RingLogHandler>();
    LogLevel previous_threshold_;
};

}  // namespace velmora::testing
