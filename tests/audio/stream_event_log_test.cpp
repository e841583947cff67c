// The audio thread's resynchronisations reach the log from the reporter: each
// kind once per report with what came since the last, no frame lost or told twice.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "audio/stream_event_log.h"
#include "support/log_capture_test_support.h"

namespace velmora {
namespace {

// The frames of every WARNING starting with `prefix`, added up.
long long logged_frames(const testing::LogCapture& log, const std::string& prefix) {
    static const std::regex FRAMES(R"(\((\d+) frames\)$)");
    long long total = 0;
    for (const testing::CapturedEntry& entry : log.matching(prefix)) {
        std::smatch match;
        EXPECT_EQ(entry.level, "WARNING");
        if (std::regex_search(entry.message, match, FRAMES)) {
            total += std::stoll(match[1].str());
        } else {
            ADD_FAILURE() << "no frame count in: " << entry.message;
        }
    }
    return total;
}

TEST(StreamEventLog, ReportsEachKindOfResynchronisationOnceWithItsFrames) {
    const std::string dropped = "Audio resynchronised: input piled up";
    const std::string padded = "Audio resynchronised: output ran ahead";
    testing::LogCapture log;
    StreamEventLog events(1000);
    events.dropped(100);
    events.dropped(50);
    events.padded(20);
    events.report(true);
    // The reporter's own thread may have taken part of it first: only the sums are fixed.
    EXPECT_EQ(logged_frames(log, dropped), 150);
    EXPECT_EQ(logged_frames(log, padded), 20);
    const std::size_t entries = log.entries().size();
    events.report(true);
    EXPECT_EQ(log.entries().size(), entries) << "nothing new, nothing logged";

    events.dropped(30);
    events.report(true);
    EXPECT_EQ(logged_frames(log, dropped), 180);
    EXPECT_EQ(logged_frames(log, padded), 20);
}

}  // namespace
}  // namespace velmora
