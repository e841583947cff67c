/*
 * Turns log calls and redirected console text into formatted entries kept in a bounded history. A
 * Logger call becomes a LogRecord, LogRoot::handle filters it by threshold and hands it to each
 * handler in turn, and RingLogHandler::emit formats it, stores it and calls the listeners, all on
 * the logging thread. _StreamToLogger feeds the same path from std::cout, std::cerr and std::clog,
 * one record per line. setup_app_logging joins these parts; until the threshold is changed there,
 * the root's default of WARNING drops DEBUG and INFO records.
 */
#include "support/app_logging.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <array>
#include <ctime>
#include <iostream>
#include <map>
#include <stdexcept>
#include <typeinfo>

namespace velmora {

namespace {

// Demangled name of a type, for failure reports.
std::string readable_type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free as the deleter; on failure the mangled
    // name is returned instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

// The call stack of the calling thread, one frame a line, innermost first.
std::string current_call_stack(int skip_frames) {
    std::array<void*, 32> frames{};
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // One malloc block holds the pointers and their texts, so a single free releases both; it is
    // null when memory runs out, and each frame then prints as "?".
    std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames.data(), count),
                                                   std::free);
    std::string text;
    for (int i = skip_frames; i < count; ++i) {
        text += "  ";
        text += symbols ? symbols.get()[i] : "?";
        text += '\n';
    }
    return text;
}

std::string local_timestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text.data(), length);
}

// Walks the template once, replacing each %s with the next argument and %% with a percent sign:
// "%s at 5%%" with "disk" gives "disk at 5%". A lone % at the end, another conversion, or too few
// or too many arguments throws, which RingLogHandler::emit turns into an error report. Without
// arguments nothing is scanned, so %% stays doubled.
std::string substitute_placeholders(const LogRecord& record) {
    if (!record.has_arguments) {
        return record.message_template;
    }
    const std::string& tmpl = record.message_template;
    std::string message;
    message.reserve(tmpl.size() + 32);
    std::size_t next_argument = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '%') {
            message += tmpl[i];
            continue;
        }
        if (i + 1 >= tmpl.size()) {
            throw std::invalid_argument("incomplete format");
        }
        const char conversion = tmpl[++i];
        if (conversion == '%') {
            message += '%';
        } else if (conversion == 's') {
            if (next_argument >= record.arguments.size()) {
                throw std::invalid_argument("not enough arguments for format string");
            }
            message += record.arguments[next_argument++];
        } else {
            throw std::invalid_argument(std::string("unsupported format character '") +
                                        conversion + "'");
        }
    }
    if (next_argument != record.arguments.size()) {
        throw std::invalid_argument("not all arguments converted during string formatting");
    }
    return message;
}

std::string quoted_arguments(const std::vector<std::string>& arguments) {
    std::string text = "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += "'" + arguments[i] + "'";
    }
    return text + ")";
}

// The log itself is never destroyed: a thread still running at process exit
// may log, and static destruction order would otherwise pull it away.
struct AppLogState {
    std::shared_ptr<RingLogHandler> handler;
    // Both sinks are never freed, because the standard streams keep pointing at them until the
    // process ends.
    _StreamToLogger* stdout_sink = nullptr;
    _StreamToLogger* stderr_sink = nullptr;
};

AppLogState& app_log_state() {
    static AppLogState* state = new AppLogState();
    return *state;
}

}  // namespace

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::DEBUG:
            return "DEBUG";
        case LogLevel::INFO:
            return "INFO";
        case LogLevel::WARNING:
            return "WARNING";
        case LogLevel::ERROR:
            return "ERROR";
    }
    return "LEVEL";
}

std::string to_log_text(const std::string& value) { return value; }
std::string to_log_text(std::string_view value) { return std::string(value); }
// String literals land here; without this overload they would convert to bool and show as "True".
std::string to_log_text(const char* value) { return value ? std::string(value) : "None"; }
std::string to_log_text(char value) { return std::string(1, value); }
std::string to_log_text(bool value) { return value ? "True" : "False"; }
std::string to_log_text(const std::exception& value) { return value.what(); }

std::string format_log_entry(const LogRecord& record) {
    std::string entry = local_timestamp(record.created);
    entry += " [";
    entry += level_name(record.level);
    entry += "] ";
    entry += substitute_placeholders(record);
    if (!record.failure_report.empty()) {
        // The entry already holds the timestamp and level, so back() never meets an empty string;
        // a message ending in a line break gets no second one.
        if (entry.back() != '\n') {
            entry += '\n';
        }
        std::string_view report = record.failure_report;
        while (!report.empty() && report.back() == '\n') {
            report.remove_suffix(1);
        }
        entry += report;
    }
    return entry;
}

std::string describe_current_failure() {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return {};
    }
    std::string last_line;
    try {
        // Rethrowing gives access to the type of the stored exception; typeid on the reference
        // then names the dynamic type, not std::exception.
        std::rethrow_exception(current);
    } catch (const std::exception& failure) {
        last_line = readable_type_name(typeid(failure)) + ": " + failure.what();
    } catch (...) {
        last_line = "unknown failure: not derived from std::exception";
    }
    // Skip this function and the logger's own frames so the stack starts at the caller.
    return "Failure caught at (innermost first):\n" + current_call_stack(3) + last_line;
}

// After setup_app_logging std::cerr leads back into the logger, so this report returns as ERROR
// entries on the same thread, inside the failed record's delivery. They do not fail the same way
// again: the sink uses Logger::log, which substitutes no placeholders, so a stray % in the quoted
// template is plain text.
void LogHandler::handle_error(const LogRecord& record, const std::exception& failure) {
    try {
        std::string report = "--- Logging error ---\n";
        report += readable_type_name(typeid(failure)) + ": " + failure.what() + "\n";
        report += "Call stack:\n" + current_call_stack(2);
        report += "Message: '" + record.message_template + "'\n";
        report += "Arguments: " + quoted_arguments(record.arguments) + "\n";
        std::cerr << report;
        std::cerr.flush();
    } catch (...) {
        // A report that cannot be written is dropped: the log must not fail its caller.
    }
}

RingLogHandler::RingLogHandler(std::size_t capacity) : capacity_(capacity) {}

// Formats before taking _lock, so a formatting failure returns without storing the record or
// calling listeners, and the entries of its error report can take the lock.
void RingLogHandler::emit(const LogRecord& record) {
    std::string entry;
    try {
        entry = format_log_entry(record);
    } catch (const std::exception& failure) {
        handle_error(record, failure);
        return;
    }
    std::vector<LogListener> listeners;
    {
        std::lock_guard<std::mutex> guard(_lock);
        lines.push_back(entry);
        // With capacity 2, a third entry drops the first; with 0 the history stays empty, yet
        // listeners still get each entry.
        while (lines.size() > capacity_) {
            lines.pop_front();
        }
        // Calling a copy outside _lock lets a listener read the history or add and remove
        // listeners without deadlock; such changes take effect from the next entry.
        listeners = _listeners;
    }
    for (const LogListener& listener : listeners) {
        try {
            if (listener.call) {
                listener.call(entry);
            }
        } catch (...) {
            // A failing listener must not keep the entry from the others.
        }
    }
}

std::vector<std::string> RingLogHandler::get_history() const {
    std::lock_guard<std::mutex> guard(_lock);
    return {lines.begin(), lines.end()};
}

void RingLogHandler::add_listener(LogListener cb) {
    std::lock_guard<std::mutex> guard(_lock);
    for (const LogListener& registered : _listeners) {
        if (registered.same_registration(cb)) {
            return;
        }
    }
    _listeners.push_back(std::move(cb));
}

void RingLogHandler::remove_listener(const LogListener& cb) {
    std::lock_guard<std::mutex> guard(_lock);
    // add_listener keeps registrations unique, so erasing one match is enough; an unknown one is
    // ignored.
    for (auto it = _listeners.begin(); it != _listeners.end(); ++it) {
        if (it->same_registration(cb)) {
            _listeners.erase(it);
            return;
        }
    }
}

void RingLogHandler::clear() {
    std::lock_guard<std::mutex> guard(_lock);
    lines.clear();
}

LogRoot& LogRoot::instance() {
    // Never destroyed, for the same reason as the log state above.
    static LogRoot* root = new LogRoot();
    return *root;
}

void LogRoot::set_threshold(LogLevel level) {
    threshold_.store(level);
}

LogLevel LogRoot::threshold() const { return threshold_.load(); }

void LogRoot::add_handler(std::shared_ptr<LogHandler> handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    handlers_.push_back(std::move(handler));
}

void LogRoot::remove_handlers_if(const std::function<bool(const LogHandler&)>& match) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The predicate runs with mutex_ held and must not log or use the handler list, since this
    // mutex is not recursive.
    std::erase_if(handlers_, [&](const std::shared_ptr<LogHandler>& h) { return match(*h); });
}

std::vector<std::shared_ptr<LogHandler>> LogRoot::handlers() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return handlers_;
}

void LogRoot::handle(const LogRecord& record) {
    if (static_cast<int>(record.level) < static_cast<int>(threshold())) {
        return;
    }
    // The list is copied so a handler's error report, which logs again on this
    // thread, never meets a lock of the root.
    for (const std::shared_ptr<LogHandler>& handler : handlers()) {
        // Keeps one record's delivery whole, so history and listeners see the same order across
        // threads. The lock is recursive because a handler may log while emitting, as handle_error
        // does through std::cerr; a listener that logs on every entry would therefore recurse
        // without end.
        std::lock_guard<std::recursive_mutex> handover(handler->handover_lock());
        handler->emit(record);
    }
}

void Logger::log(LogLevel level, std::string_view text) {
    if (static_cast<int>(level) < static_cast<int>(LogRoot::instance().threshold())) {
        return;
    }
    dispatch(level, text, {}, false, false);
}

void Logger::dispatch(LogLevel level, std::string_view tmpl, std::vector<std::string> arguments,
                      bool has_arguments, bool attach_failure) {
    LogRecord record;
    record.level = level;
    record.message_template = std::string(tmpl);
    record.arguments = std::move(arguments);
    record.has_arguments = has_arguments;
    // Stamped before the hand-over lock is taken, so entries from competing threads can appear
    // slightly out of time order.
    record.created = std::chrono::system_clock::now();
    // Has to happen on the calling thread while its catch block is active, or
    // std::current_exception finds nothing.
    if (attach_failure) {
        record.failure_report = describe_current_failure();
    }
    LogRoot::instance().handle(record);
}

Logger& get_logger(std::string_view name) {
    // Neither the lock nor the map is destroyed, so returned references stay valid during exit.
    // The name is just the lookup key: each Logger feeds the same root, and entries do not carry
    // it.
    static std::mutex* registry_lock = new std::mutex();
    static auto* registry = new std::map<std::string, std::unique_ptr<Logger>, std::less<>>();
    std::lock_guard<std::mutex> guard(*registry_lock);
    auto found = registry->find(name);
    if (found == registry->end()) {
        found = registry->emplace(std::string(name), std::make_unique<Logger>()).first;
    }
    return *found->second;
}

Logger& app_log() {
    static Logger& logger = get_logger("velmora");
    return logger;
}

_StreamToLogger::_StreamToLogger(Logger& logger, LogLevel level) : logger(logger), level(level) {
    // No put area: every character reaches write(), which guards the pending text.
    setp(nullptr, nullptr);
}

// Splits off finished lines and keeps the rest for later: "a\n\nb" logs "a", skips the empty line
// and leaves "b" pending.
std::size_t _StreamToLogger::write(std::string_view buf) {
    std::vector<std::string> complete_lines;
    {
        std::lock_guard<std::mutex> guard(buf_lock_);
        _buf.append(buf);
        std::size_t start = 0;
        std::size_t newline = 0;
        while ((newline = _buf.find('\n', start)) != std::string::npos) {
            if (newline > start) {
                complete_lines.emplace_back(_buf, start, newline - start);
            }
            start = newline + 1;
        }
        _buf.erase(0, start);
    }
    // Logged outside the lock: a logging error writes to the error sink from
    // inside this call, on this thread.
    for (const std::string& line : complete_lines) {
        logger.log(level, line);
    }
    return buf.size();
}

void _StreamToLogger::flush() {
    std::string pending_text;
    {
        std::lock_guard<std::mutex> guard(buf_lock_);
        pending_text.swap(_buf);
    }
    if (!pending_text.empty()) {
        logger.log(level, pending_text);
    }
}

std::string _StreamToLogger::pending() const {
    std::lock_guard<std::mutex> guard(buf_lock_);
    return _buf;
}

_StreamToLogger::int_type _StreamToLogger::overflow(int_type ch) {
    // An eof argument carries no character; the not-eof result signals success, whereas eof would
    // set the stream's badbit.
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    write(std::string_view(&c, 1));
    return ch;
}

std::streamsize _StreamToLogger::xsputn(const char* s, std::streamsize count) {
    write(std::string_view(s, static_cast<std::size_t>(count)));
    return count;
}

// std::endl writes its line break first, so the line is already logged and nothing is pending
// here; a bare std::flush turns a partial line into its own entry.
int _StreamToLogger::sync() {
    flush();
    return 0;
}

std::shared_ptr<RingLogHandler> setup_app_logging() {
    AppLogState& state = app_log_state();
    if (state.handler) {
        return state.handler;
    }
    auto handler = std::make_shared<RingLogHandler>(MAX_LOG_LINES);
    LogRoot& root = LogRoot::instance();
    // The default WARNING would drop the INFO records that std::cout text becomes.
    root.set_threshold(LogLevel::DEBUG);
    root.remove_handlers_if([](const LogHandler& existing) {
        return dynamic_cast<const RingLogHandler*>(&existing) != nullptr;
    });
    // Goes in before the streams are redirected, so the first redirected line already finds a
    // handler.
    root.add_handler(handler);

    Logger& logger = get_logger("velmora");
    state.stdout_sink = new _StreamToLogger(logger, LogLevel::INFO);
    state.stderr_sink = new _StreamToLogger(logger, LogLevel::ERROR);
    // From here console text goes to the log instead of the previous buffers, which are not kept
    // here for a later restore.
    std::cout.rdbuf(state.stdout_sink);
    std::cerr.rdbuf(state.stderr_sink);
    // std::clog is the error stream's buffered twin: its lines are error output too.
    std::clog.rdbuf(state.stderr_sink);
    // The error stream flushes after every insertion by default, which would cut
    // a line written in pieces into several entries; and it is tied to the
    // output stream, so every error write would flush (and cut) a half-written
    // output line.
    std::cerr.unsetf(std::ios::unitbuf);
    std::cerr.tie(nullptr);
    std::clog.tie(nullptr);

    state.handler = handler;
    logger.info("Logging started");
    return handler;
}

std::shared_ptr<RingLogHandler> get_ring_handler() { return app_log_state().handler; }

}  // namespace velmora
