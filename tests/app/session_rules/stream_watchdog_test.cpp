#include "session/stream_watchdog.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velmora {
namespace {

struct Look {
    double at;            // steady-clock seconds
    std::uint64_t count;  // callback blocks so far
};

struct WatchCase {
    const char* what;
    std::vector<Look> looks;
    bool lost_at_last_look;
};

// Looks every 50 ms from `from` to `to` (inclusive) at one unchanging count.
std::vector<Look> ticks(double from, double to, std::uint64_t count) {
    std::vector<Look> looks;
    for (double t = from; t <= to + 1e-9; t += 0.05) {
        looks.push_back({t, count});
    }
    return looks;
}

std::vector<Look> operator+(std::vector<Look> a, const std::vector<Look>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StreamWatchdog, ALossIsASecondOfWatchedTimeWithoutABlock) {
    const WatchCase cases[] = {
        {"the first look only starts watching", {{100.0, 0}}, false},
        {"blocks keep coming", ticks(100.0, 103.0, 0) + std::vector<Look>{{103.05, 1}}, false},
        {"0.95 s without a block", ticks(100.0, 100.95, 7), false},
        {"1.05 s without a block", ticks(100.0, 101.05, 7), true},
        {"a block resets the count of quiet time", ticks(100.0, 100.9, 7) + ticks(100.95, 101.5, 8),
         false},
        // The whole program stopped for 5 s: the audio library needs a while
        // to recover, so the watch starts afresh with a second more.
        {"a freeze of the whole program", ticks(100.0, 100.5, 7) + std::vector<Look>{{105.5, 7}},
         false},
        {"a freeze, then 1.95 s without a block", ticks(100.0, 100.5, 7) + ticks(105.5, 107.45, 7),
         false},
        {"a freeze, then 2.05 s without a block", ticks(100.0, 100.5, 7) + ticks(105.5, 107.55, 7),
         true},
        {"a freeze, blocks again, then 1.05 s without",
         ticks(100.0, 100.5, 7) + std::vector<Look>{{105.5, 7}} + ticks(105.55, 106.6, 8), true},
        // Looks far apart (a slow GUI thread) still add up to a loss, later.
        {"slow looks 0.4 s apart, three gaps",
         {{100, 7}, {100.4, 7}, {100.8, 7}, {101.2, 7}},
         false},
        {"slow looks 0.4 s apart, four gaps",
         {{100, 7}, {100.4, 7}, {100.8, 7}, {101.2, 7}, {101.6, 7}},
         true},
        {"a clock read out of order counts nothing", {{100, 7}, {99, 7}, {99.5, 7}}, false},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWatchdog watchdog;
        bool lost = false;
        for (const Look& look : c.looks) {
            lost = watchdog_sees_loss(watchdog, look.count, look.at, STREAM_SILENCE_LIMIT_SECONDS);
        }
        EXPECT_EQ(lost, c.lost_at_last_look);
    }
}

// A device that has just come back can take a while for its first block: the
// new stream is not called lost (and reopened, over and over) for that.
TEST(StreamWatchdog, ANewStreamHasLongerForItsFirstBlockOnly) {
    const WatchCase cases[] = {
        {"3.95 s before the first block", ticks(100.0, 103.95, 7), false},
        {"4.05 s without any block", ticks(100.0, 104.05, 7), true},
        {"after its first block the usual second", ticks(100.0, 102.0, 7) + ticks(102.05, 103.1, 8),
         true},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWatchdog watchdog = StreamWatchdog::for_new_stream();
        bool lost = false;
        for (const Look& look : c.looks) {
            lost = watchdog_sees_loss(watchdog, look.count, look.at, STREAM_SILENCE_LIMIT_SECONDS);
        }
        EXPECT_EQ(lost, c.lost_at_last_look);
    }
}

}  // namespace
}  // namespace velmora
