// The application log: one logger "velmora", an in-memory history of the last
// entries with live listeners, and the standard output and error streams
// redirected into it. Every entry is formatted and delivered synchronously on
// the thread that logs. The log lives until the process exits, so a thread
// that is still running at shutdown can always log.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora {

enum class LogLevel : int { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40 };

std::string_view level_name(LogLevel level);

inline constexpr std::size_t MAX_LOG_LINES = 2000;

// One argument of a log call, already in its text form. A failure is shown by
// its message text, a number in its usual decimal form.
std::string to_log_text(const std::string& value);
std::string to_log_text(std::string_view value);
std::string to_log_text(const char* value);
std::string to_log_text(char value);
std::string to_log_text(bool value);
std::string to_log_text(const std::exception& value);
template <typename T>
    requires std::is_arithmetic_v<T>
std::string to_log_text(T value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

struct LogRecord {
    LogLevel level = LogLevel::INFO;
    std::string message_template;
    std::vector<std::string> arguments;
    // With arguments "%s" is a placeholder; without, the template is used as it stands.
    bool has_arguments = false;
    std::chrono::system_clock::time_point created;
    // Lines that describe the failure being handled; empty when none is attached.
    std::string failure_report;
};

// Formats a record into its entry "YYYY-mm-dd HH:MM:SS [LEVEL] message".
// Throws std::invalid_argument when the placeholders do not match the arguments.
std::string format_log_entry(const LogRecord& record);

// Describes the exception currently being handled: a line naming where it was
// caught and a last line "<type>: <what>". Empty outside a catch block.
std::string describe_current_failure();

// A function that takes one entry. Two listeners are the same registration when
// they name the same owner and operation, so a window can remove what it added.
struct LogListener {
    const void* owner = nullptr;
    std::string operation;
    std::function<void(const std::string&)> call;

    bool same_registration(const LogListener& other) const {
        return owner == other.owner && operation == other.operation;
    }
};

class LogHandler {
public:
    virtual ~LogHandler() = default;
    // Called by the log with the hand-over lock held.
    virtual void emit(const LogRecord& record) = 0;
    std::recursive_mutex& handover_lock() { return handover_lock_; }

protected:
    // Reports a record that could not be formatted on the standard error stream.
    void handle_error(const LogRecord& record, const std::exception& failure);

private:
    std::recursive_mutex handover_lock_;
};

class RingLogHandler : public LogHandler {
public:
    explicit RingLogHandler(std::size_t capacity = MAX_LOG_LINES);

    void emit(const LogRecord& record) override;
    std::vector<std::string> get_history() const;
    void add_listener(LogListener cb);
    void remove_listener(const LogListener& cb);
    void clear();
    std::size_t capacity() const { return capacity_; }

private:
    mutable std::mutex _lock;
    std::deque<std::string> lines;
    std::vector<LogListener> _listeners;
    std::size_t capacity_;
};

// The log root: a threshold and an ordered list of handlers.
class LogRoot {
public:
    static LogRoot& instance();

    void set_threshold(LogLevel level);
    LogLevel threshold() const;
    void add_handler(std::shared_ptr<LogHandler> handler);
    // Removes every handler for which `match` is true.
    void remove_handlers_if(const std::function<bool(const LogHandler&)>& match);
    std::vector<std::shared_ptr<LogHandler>> handlers() const;
    void handle(const LogRecord& record);

private:
    LogRoot() = default;
    mutable std::mutex mutex_;
    std::atomic<LogLevel> threshold_{LogLevel::WARNING};
    std::vector<std::shared_ptr<LogHandler>> handlers_;
};

// The application logger. Every call is synchronous: when it returns the entry
// is in the history and every listener has seen it.
class Logger {
public:
    template <typename... Args>
    void debug(std::string_view tmpl, const Args&... args) {
        make_record(LogLevel::DEBUG, tmpl, false, args...);
    }
    // A DEBUG record with the failure being handled attached.
    template <typename... Args>
    void debug_with_failure(std::string_view tmpl, const Args&... args) {
        make_record(LogLevel::DEBUG, tmpl, true, args...);
    }
    template <typename... Args>
    void info(std::string_view tmpl, const Args&... args) {
        make_record(LogLevel::INFO, tmpl, false, args...);
    }
    template <typename... Args>
    void warning(std::string_view tmpl, const Args&... args) {
        make_record(LogLevel::WARNING, tmpl, false, args...);
    }
    template <typename... Args>
    void error(std::string_view tmpl, const Args&... args) {
        make_record(LogLevel::ERROR, tmpl, false, args...);
    }
    // An ERROR record with the failure being handled attached; call it from a catch block.
    template <typename... Args>
    void exception(std::string_view tmpl, const Args&... args) {
        make_record(LogLevel::ERROR, tmpl, true, args...);
    }
    // A record of literal text: no placeholder is substituted.
    void log(LogLevel level, std::string_view text);

private:
    template <typename... Args>
    void make_record(LogLevel level, std::string_view tmpl, bool attach_failure,
                     const Args&... args) {
        if (static_cast<int>(level) < static_cast<int>(LogRoot::instance().threshold())) {
            return;
        }
        dispatch(level, tmpl, {to_log_text(args)...}, sizeof...(Args) > 0, attach_failure);
    }
    void dispatch(LogLevel level, std::string_view tmpl, std::vector<std::string> arguments,
                  bool has_arguments, bool attach_failure);
};

// Looks up a logger by name; "velmora" is the application logger.
Logger& get_logger(std::string_view name);
// The application logger "velmora".
Logger& app_log();

// A text sink that turns each complete non-empty line into a record.
class _StreamToLogger : public std::streambuf {
public:
    _StreamToLogger(Logger& logger, LogLevel level);

    // Appends text; logs each completed line. Returns the number of characters taken.
    std::size_t write(std::string_view buf);
    // Logs the pending text, if any, as one record.
    void flush();
    bool isatty() const { return false; }
    std::string pending() const;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize count) override;
    int sync() override;

private:
    Logger& logger;
    LogLevel level;
    mutable std::mutex buf_lock_;
    std::string _buf;
};

// Installs the history handler and the stream redirection once; later calls
// return the same handler and change nothing.
std::shared_ptr<RingLogHandler> setup_app_logging();
// The installed history handler, or null before the set-up.
std::shared_ptr<RingLogHandler> get_ring_handler();

}  // namespace velmora
