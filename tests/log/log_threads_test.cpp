/*
 * Runs several threads against the log at once, first through one shared stream sink and then
 * through the application logger with a listener attached. Each test installs the log, clears its
 * history, joins its threads and only then compares, so the results are read when nobody is
 * writing. The number of entries stays below the ring's capacity, since dropped entries would look
 * like lost ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "log_test_support.h"

namespace velmora {
namespace {

// Writers on several threads share one sink: every line arrives exactly once.
TEST(LogThreads, ConcurrentWritersLoseAndDoubleNoLine) {
    auto handler = setup_app_logging();
    handler->clear();
    constexpr int kThreads = 4;
    // 4 * 200 = 800 lines fit into the 2,000 entries the ring keeps.
    constexpr int kLines = 200;
    _StreamToLogger sink(app_log(), LogLevel::INFO);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&sink, t] {
            for (int i = 0; i < kLines; ++i) {
                // The line and its newline go in with one write call, which must be handled as a
                // unit.
                sink.write("writer " + std::to_string(t) + " line " + std::to_string(i) + "\n");
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const auto logged = velmora::testing::messages(handler->get_history());
    // A multiset keeps duplicates, so a line logged twice is counted; a set would hide it.
    const std::multiset<std::string> lines(logged.begin(), logged.end());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            EXPECT_EQ(lines.count("writer " + std::to_string(t) + " line " + std::to_string(i)), 1u);
        }
    }
}

// Listeners receive entries one at a time, in history order.
TEST(LogThreads, ListenersSeeEntriesInHistoryOrder) {
    auto handler = setup_app_logging();
    handler->clear();
    std::vector<std::string> seen;
    const int owner = 0;
    // The callback appends without a lock of its own and relies on the handler calling listeners
    // one at a time.
    handler->add_listener(
        {&owner, "collect", [&](const std::string& entry) { seen.push_back(entry); }});
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                app_log().info("thread %s entry %s", t, i);
            }
        });
    }
    for (auto& logger : loggers) {
        logger.join();
    }
    EXPECT_EQ(seen, handler->get_history());
}

}  // namespace
}  // namespace velmora
