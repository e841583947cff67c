/*
 * Checks the application log from a single record up to the installed logger. Records built by
 * hand go through the formatter, a ring handler used on its own covers history and listeners, and
 * the last group calls setup_app_logging and writes through the logger and the standard streams.
 * That last group works on process-wide state: the log root's handlers, the application logger and
 * the streams. Its expectations count "Logging started" as the first history entry, so they depend
 * on a history that starts with that setup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "log_test_support.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmora::testing::local_time;
using velmora::testing::message_of;
using velmora::testing::messages;

// Builds a record without going through a logger, so the time is fixed and expected entries can be
// written out in full. has_arguments is separate from the list because it decides whether the
// template is formatted or taken literally.
LogRecord record_of(std::string tmpl, std::vector<std::string> arguments, bool has_arguments) {
    LogRecord record;
    record.level = LogLevel::INFO;
    record.message_template = std::move(tmpl);
    record.arguments = std::move(arguments);
    record.has_arguments = has_arguments;
    record.created = local_time(2024, 3, 5, 7, 8, 9);
    return record;
}

TEST(LogEntryFormat, ShowsLocalTimeToTheSecondLevelAndMessage) {
    LogRecord record = record_of("Logging started", {}, false);
    // The milliseconds are cut off, not rounded: 07:08:09.987 still shows as 07:08:09.
    record.created += std::chrono::milliseconds(987);
    EXPECT_EQ(format_log_entry(record), "2024-03-05 07:08:09 [INFO] Logging started");
}

TEST(LogEntryFormat, NamesEveryLevel) {
    const std::pair<LogLevel, std::string> cases[] = {
        {LogLevel::DEBUG, "[DEBUG]"},
        {LogLevel::INFO, "[INFO]"},
        {LogLevel::WARNING, "[WARNING]"},
        {LogLevel::ERROR, "[ERROR]"},
    };
    for (const auto& [level, shown] : cases) {
        LogRecord record = record_of("x", {}, false);
        record.level = level;
        EXPECT_THAT(format_log_entry(record), HasSubstr(" " + shown + " x")) << shown;
    }
}

TEST(LogEntryFormat, SubstitutesPlaceholders) {
    struct Case {
        std::string tmpl;
        std::vector<std::string> arguments;
        bool has_arguments;
        std::string message;
    };
    // The first case has no arguments, so its percent signs stay as they are, even the lone one at
    // the end. With arguments, %s takes the next one in order and %% becomes a single percent
    // sign. An empty argument is valid and leaves an empty message.
    const Case cases[] = {
        {"no arguments keeps %s and 100%", {}, false, "no arguments keeps %s and 100%"},
        {"device %s opened", {"pulse"}, true, "device pulse opened"},
        {"%s frames of %s", {"1024", "2"}, true, "1024 frames of 2"},
        {"50%% done: %s", {"ok"}, true, "50% done: ok"},
        {"%s", {""}, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(format_log_entry(record_of(c.tmpl, c.arguments, c.has_arguments))),
                  c.message)
            << c.tmpl;
    }
}

TEST(LogEntryFormat, RejectsPlaceholdersThatDoNotMatchArguments) {
    // The cases are, in order: too few arguments, too many, an argument with no placeholder at
    // all, a placeholder other than %s, and a percent sign with nothing after it. The formatter
    // throws for each of them; a logger catches this, as
    // FormattingFailureLogsTheReportAsErrorLines shows.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"%s and %s", {"one"}},
        {"just %s", {"one", "two"}},
        {"no placeholder", {"one"}},
        {"bad %d", {"1"}},
        {"dangling %", {"1"}},
    };
    for (const auto& [tmpl, arguments] : cases) {
        EXPECT_THROW(format_log_entry(record_of(tmpl, arguments, true)), std::invalid_argument)
            << tmpl;
    }
}

TEST(LogEntryFormat, AppendsFailureReportOnFollowingLines) {
    LogRecord record = record_of("failed", {}, false);
    // The report's final newline is dropped from the entry, so an entry with a report does not end
    // in a blank line.
    record.failure_report = "where it failed\nstd::runtime_error: boom\n";
    EXPECT_EQ(format_log_entry(record),
              "2024-03-05 07:08:09 [INFO] failed\nwhere it failed\nstd::runtime_error: boom");

    // A newline is put between message and report only when the message does not already end with
    // one, so no empty line appears here.
    record.message_template = "ends with newline\n";
    EXPECT_THAT(format_log_entry(record), HasSubstr("ends with newline\nwhere it failed"));
}

TEST(LogArguments, ShowNumbersAndFailuresAsText) {
    EXPECT_EQ(to_log_text(42), "42");
    EXPECT_EQ(to_log_text(-7L), "-7");
    // The text is the short form "0.5"; std::to_string would give "0.500000".
    EXPECT_EQ(to_log_text(0.5), "0.5");
    EXPECT_EQ(to_log_text(std::runtime_error("disk full")), "disk full");
}

// Gives each test its own handler and calls emit on it directly, so neither the log root nor
// setup_app_logging plays a part.
class RingHandlerTest : public ::testing::Test {
protected:
    RingHandlerTest() : handler(std::make_shared<RingLogHandler>()) {}

    void emit(const std::string& text) { handler->emit(record_of(text, {}, false)); }

    // Each call builds a new callback, and callbacks cannot be compared, so two listeners count as
    // the same when owner and operation match. The callback holds a reference to the sink, which
    // must live as long as entries are emitted.
    LogListener listener(const void* owner, std::vector<std::string>& sink,
                         std::string operation = "append") {
        return {owner, std::move(operation), [&sink](const std::string& e) { sink.push_back(e); }};
    }

    std::shared_ptr<RingLogHandler> handler;
};

TEST_F(RingHandlerTest, DropsOldestEntryBeyondCapacity) {
    // One entry more than the 2,000 the ring keeps: "entry 0" is pushed out, leaving 1 to 2000.
    for (int i = 0; i < 2001; ++i) {
        emit("entry " + std::to_string(i));
    }
    const auto history = handler->get_history();
    ASSERT_EQ(history.size(), MAX_LOG_LINES);
    EXPECT_EQ(message_of(history.front()), "entry 1");
    EXPECT_EQ(message_of(history.back()), "entry 2000");
}

TEST_F(RingHandlerTest, HistoryIsACopy) {
    emit("first");
    const auto history = handler->get_history();
    emit("second");
    handler->clear();
    EXPECT_THAT(messages(history), ElementsAre("first"));
}

TEST_F(RingHandlerTest, ClearEmptiesHistoryButKeepsListeners) {
    std::vector<std::string> seen;
    const int owner = 0;
    handler->add_listener(listener(&owner, seen));
    // Fills the ring to capacity first, so clear is tried on a full history. The listener has
    // heard 2,000 entries by then and must still hear the next one.
    for (int i = 0; i < 2000; ++i) {
        emit("old");
    }
    handler->clear();
    EXPECT_TRUE(handler->get_history().empty());
    emit("after clear");
    EXPECT_THAT(messages(handler->get_history()), ElementsAre("after clear"));
    EXPECT_EQ(message_of(seen.back()), "after clear");
}

TEST_F(RingHandlerTest, SameListenerRegisteredTwiceHearsOnceAndCanBeRemoved) {
    std::vector<std::string> seen;
    const int owner = 0;
    handler->add_listener(listener(&owner, seen));
    handler->add_listener(listener(&owner, seen));
    emit("one");
    EXPECT_EQ(seen.size(), 1u);

    // The listener passed here is a newly built one with the same owner and operation, and that is
    // enough to find the registered one.
    handler->remove_listener(listener(&owner, seen));
    emit("two");
    EXPECT_EQ(seen.size(), 1u);
    handler->remove_listener(listener(&owner, seen));  // not registered: nothing happens
}

TEST_F(RingHandlerTest, ListenersAreTellApartByOwnerAndOperation) {
    std::vector<std::string> first, second, third;
    // Both owners hold the value 0; they differ only by address, and the address is what
    // identifies a listener's owner.
    const int owner_a = 0, owner_b = 0;
    handler->add_listener(listener(&owner_a, first));
    handler->add_listener(listener(&owner_b, second));
    handler->add_listener(listener(&owner_a, third, "other"));
    handler->remove_listener(listener(&owner_b, second));
    emit("x");
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(third.size(), 1u);
}

TEST_F(RingHandlerTest, FailingListenerDoesNotStopStorageOrLaterListeners) {
    std::vector<std::string> seen;
    const int owner = 0;
    // The failing listener is registered first, so an exception escaping from it would keep the
    // second one from hearing the entry and would also end the test at emit.
    handler->add_listener({&owner, "fails", [](const std::string&) {
                               throw std::runtime_error("listener broke");
                           }});
    handler->add_listener(listener(&owner, seen));
    emit("still delivered");
    EXPECT_THAT(messages(handler->get_history()), ElementsAre("still delivered"));
    EXPECT_THAT(messages(seen), ElementsAre("still delivered"));
}

// Holds only while no setup is in effect in this process, so it must not run after a test that
// leaves the handler installed.
TEST(AppLogging, RingHandlerIsAbsentBeforeSetup) { EXPECT_EQ(get_ring_handler(), nullptr); }

TEST(AppLogging, SetupStartsHistoryWithLoggingStartedOnce) {
    auto handler = setup_app_logging();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(get_ring_handler(), handler);
    // A second call hands back the same handler and adds no second "Logging started", so calling
    // setup repeatedly does not lose history.
    EXPECT_EQ(setup_app_logging(), handler);
    EXPECT_THAT(messages(handler->get_history()), ElementsAre("Logging started"));
    EXPECT_THAT(handler->get_history().front(), HasSubstr(" [INFO] Logging started"));
}

TEST(AppLogging, SetupReplacesAnEarlierHistoryHandler) {
    auto earlier = std::make_shared<RingLogHandler>();
    // The earlier handler sits on the log root when setup runs. It must be taken off before
    // "Logging started" is written, since its own history stays empty, and the root ends up with
    // one handler.
    LogRoot::instance().add_handler(earlier);
    auto handler = setup_app_logging();
    app_log().info("after setup");
    EXPECT_TRUE(earlier->get_history().empty());
    EXPECT_THAT(messages(handler->get_history()), ElementsAre("Logging started", "after setup"));
    EXPECT_EQ(LogRoot::instance().handlers().size(), 1u);
}

TEST(AppLogging, ApplicationLoggerIsOneLoggerAtEveryLevel) {
    EXPECT_EQ(&get_logger("velmora"), &app_log());
    auto handler = setup_app_logging();
    app_log().debug("d %s", 1);
    app_log().info("i");
    app_log().warning("w");
    app_log().error("e");
    // With no arguments after the template, log writes it literally, so %s needs no escaping.
    app_log().log(LogLevel::WARNING, "literal %s stays");
    const auto history = handler->get_history();
    // Five calls plus "Logging started" make six. The DEBUG entry is among them, so no level is
    // filtered out.
    ASSERT_EQ(history.size(), 6u);
    EXPECT_THAT(history[1], HasSubstr("[DEBUG] d 1"));
    EXPECT_THAT(history[2], HasSubstr("[INFO] i"));
    EXPECT_THAT(history[3], HasSubstr("[WARNING] w"));
    EXPECT_THAT(history[4], HasSubstr("[ERROR] e"));
    EXPECT_THAT(history[5], HasSubstr("[WARNING] literal %s stays"));
}

TEST(AppLogging, ExceptionAttachesTheFailureBeingHandled) {
    auto handler = setup_app_logging();
    try {
        throw std::runtime_error("device vanished");
    } catch (const std::exception&) {
        // exception has to be called inside the catch block, because it picks up the failure
        // currently being handled. The formatted message comes first and the report follows on new
        // lines, ending with the type and text of the failure.
        app_log().exception("Stream failed on %s", "pulse");
    }
    const std::string entry = handler->get_history().back();
    EXPECT_THAT(entry, HasSubstr("[ERROR] Stream failed on pulse\n"));
    EXPECT_THAT(entry, EndsWith("\nstd::runtime_error: device vanished"));
}

TEST(AppLogging, FormattingFailureLogsTheReportAsErrorLines) {
    auto handler = setup_app_logging();
    // One argument for two placeholders: info does not throw to its caller but logs a report in
    // place of the message.
    app_log().info("%s and %s", "only one");
    const auto history = handler->get_history();
    ASSERT_GT(history.size(), 2u);
    // Starts at 1 to skip "Logging started", which is an INFO entry. Each line of the report is an
    // ERROR entry of its own, the last two giving the template and the arguments.
    for (std::size_t i = 1; i < history.size(); ++i) {
        EXPECT_THAT(history[i], HasSubstr("[ERROR] ")) << history[i];
        EXPECT_THAT(history[i], ::testing::Not(HasSubstr("[INFO]")));
    }
    EXPECT_THAT(message_of(history[1]), StartsWith("--- Logging error ---"));
    EXPECT_THAT(message_of(history.back()), "Arguments: ('only one')");
    EXPECT_THAT(message_of(history[history.size() - 2]), "Message: '%s and %s'");
}

TEST(AppLogging, StandardStreamsBecomeInfoAndErrorEntries) {
    auto handler = setup_app_logging();
    // Pieces written with << are joined until a newline arrives, so this is one entry, not three.
    std::cout << "to stdout " << 42 << "\n";
    std::cerr << "to " << "stderr" << std::endl;
    const auto history = handler->get_history();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_THAT(history[1], HasSubstr("[INFO] to stdout 42"));
    EXPECT_THAT(history[2], HasSubstr("[ERROR] to stderr"));
}

TEST(AppLogging, ErrorOutputDoesNotSplitAHalfWrittenOutputLine) {
    auto handler = setup_app_logging();
    std::cout << "Scanning devices... ";
    // By default std::cerr is tied to std::cout and flushes it before writing. The pending
    // "Scanning devices... " must survive that, so the two streams need separate pending text, and
    // entries are stored in the order their lines are completed.
    std::cerr << "device busy" << std::endl;
    std::clog << "retrying" << std::endl;
    std::cout << "done" << std::endl;
    EXPECT_THAT(
        messages(handler->get_history()),
        ElementsAre("Logging started", "device busy", "retrying", "Scanning devices... done"));
    EXPECT_THAT(handler->get_history()[2], HasSubstr("[ERROR] retrying"));
}

}  // namespace
}  // namespace velmora
