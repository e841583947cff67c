/*
 * Feeds text to the stream sink in pieces and checks what reaches the history and what stays
 * pending. Text collects in the sink until a newline or a flush turns it into an entry at the
 * sink's level. The tests run once for each of the two levels used for the standard streams.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_test_support.h"

namespace velmora {
namespace {

using ::testing::ElementsAreArray;
using velmora::testing::messages;

class StreamSinkTest : public ::testing::TestWithParam<LogLevel> {
protected:
    void SetUp() override {
        handler = setup_app_logging();
        handler->clear();
    }

    std::vector<std::string> logged() const { return messages(handler->get_history()); }

    std::shared_ptr<RingLogHandler> handler;
};

TEST_P(StreamSinkTest, LogsEachCompleteNonEmptyLineLiterally) {
    struct Case {
        std::vector<std::string> writes;
        std::vector<std::string> lines;
        std::string pending;
    };
    // Only truly empty lines are skipped: a single space is still logged. "a\nb" logs "a" and
    // keeps "b" pending.
    const Case cases[] = {
        {{"no newline"}, {}, "no newline"},
        {{"half ", "and half\n"}, {"half and half"}, ""},
        {{"one\n\ntwo\n"}, {"one", "two"}, ""},
        {{" \n"}, {" "}, ""},
        {{"100% sure %s\n"}, {"100% sure %s"}, ""},
        {{"a\nb"}, {"a"}, "b"},
        {{"\n\n\n"}, {}, ""},
    };
    for (const Case& c : cases) {
        handler->clear();
        _StreamToLogger sink(app_log(), GetParam());
        for (const std::string& text : c.writes) {
            // The return value covers the whole text, including pending text and skipped newlines.
            EXPECT_EQ(sink.write(text), text.size());
        }
        EXPECT_THAT(logged(), ElementsAreArray(c.lines)) << c.writes.front();
        EXPECT_EQ(sink.pending(), c.pending);
        const std::string level = "[" + std::string(level_name(GetParam())) + "]";
        for (const auto& entry : handler->get_history()) {
            EXPECT_NE(entry.find(level), std::string::npos) << entry;
        }
    }
}

TEST_P(StreamSinkTest, FlushLogsPendingTextOnce) {
    _StreamToLogger sink(app_log(), GetParam());
    // Flushing with nothing pending must not log an empty entry. Later, the second of two flushes
    // finds the text already gone.
    sink.flush();
    EXPECT_TRUE(logged().empty());
    sink.write("tail without newline");
    sink.flush();
    sink.flush();
    EXPECT_THAT(logged(), ElementsAreArray({"tail without newline"}));
    EXPECT_EQ(sink.pending(), "");
    EXPECT_FALSE(sink.isatty());
}

// The level name becomes part of the test name.
INSTANTIATE_TEST_SUITE_P(BothStreams, StreamSinkTest,
                         ::testing::Values(LogLevel::INFO, LogLevel::ERROR),
                         [](const auto& info) { return std::string(level_name(info.param)); });

}  // namespace
}  // namespace velmora
