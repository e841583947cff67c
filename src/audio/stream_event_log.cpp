/*
 * Turns the audio thread's counters into log lines. A reporting thread wakes at a fixed period and
 * calls report(), which compares the running totals with what was already logged and writes the
 * differences. The totals are not reset, so the audio thread can keep adding while a report runs.
 * On destruction the thread is joined first, then one forced report logs what is left.
 */
#include "audio/stream_event_log.h"

#include "support/app_logging.h"

namespace velmora {
namespace {

// Bounds how long a counted event waits before report() looks at it.
constexpr std::chrono::milliseconds REPORT_PERIOD{200};
// Underflows come in bursts under load: one summary per period is enough to see them.
constexpr std::chrono::seconds SUMMARY_PERIOD{5};

}  // namespace

// A rate of zero or below becomes 1, because milliseconds() divides by it. The thread member is
// declared last, so the counters and mutexes that run() uses exist before it starts.
StreamEventLog::StreamEventLog(int sample_rate)
    : sample_rate_(sample_rate > 0 ? sample_rate : 1), thread_([this] { run(); }) {}

StreamEventLog::~StreamEventLog() {
    {
        // Set under the mutex that the waiting thread holds while it tests the flag, so the
        // wake-up cannot fall between its test and its sleep.
        std::lock_guard<std::mutex> guard(wake_mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    try {
        // Forced, so counts still held back by the summary period are logged too.
        report(true);
    } catch (...) {
        // A log that cannot take the last lines must not stop the stream's close.
    }
}

double StreamEventLog::milliseconds(std::int64_t frames) const {
    return static_cast<double>(frames) * 1000.0 / sample_rate_;
}

void StreamEventLog::report(bool force_summaries) {
    std::lock_guard<std::mutex> guard(report_mutex_);
    // Clearing the flag with acquire pairs with the release store in settled(), so the frames read
    // next are at least as new as the flag. Several settlings between two reports give one line
    // with the latest value.
    if (settled_pending_.exchange(false, std::memory_order_acquire)) {
        app_log().info("Audio latency outside the engine settled at %s ms",
                       milliseconds(settled_frames_.load(std::memory_order_relaxed)));
    }
    report_resyncs(
        dropped_, "Audio resynchronised: input piled up, %s ms of late output dropped (%s frames)");
    report_resyncs(padded_,
                   "Audio resynchronised: output ran ahead, %s ms of silence inserted (%s frames)");
    const auto now = std::chrono::steady_clock::now();
    // Resynchronisations are logged above this test and so are not held back by the period.
    // last_summary_ moves only when a summary is written, so the first underflow after a quiet
    // stretch is logged on the next pass.
    if (!force_summaries && now - last_summary_ < SUMMARY_PERIOD) {
        return;
    }
    const std::int64_t underflows = underflows_.load(std::memory_order_relaxed);
    const std::int64_t overflows = overflows_.load(std::memory_order_relaxed);
    if (underflows != reported_underflows_) {
        app_log().warning("Audio output underflow: %s since the last report",
                          underflows - reported_underflows_);
        // Updated after the log call: if that throws, the same difference is logged by a later
        // report. With 7 reported and 10 counted, the line says 3.
        reported_underflows_ = underflows;
        last_summary_ = now;
    }
    if (overflows != reported_overflows_) {
        app_log().warning("Audio input overrun (input lost): %s since the last report",
                          overflows - reported_overflows_);
        reported_overflows_ = overflows;
        last_summary_ = now;
    }
    const std::int64_t refused = refused_timings_.load(std::memory_order_relaxed);
    if (refused != reported_refused_timings_) {
        app_log().warning(
            "Sound server timing went backwards: %s reports ignored since the last report, the "
            "last good position kept",
            refused - reported_refused_timings_);
        reported_refused_timings_ = refused;
        last_summary_ = now;
    }
}

void StreamEventLog::report_resyncs(Resyncs& resyncs, const char* text) {
    // The count is read before the frames, with acquire against the release in add(), so the
    // frames include the amount of every resynchronisation counted here.
    const std::int64_t count = resyncs.count.load(std::memory_order_acquire);
    if (count == resyncs.reported_count) {
        return;
    }
    const std::int64_t frames = resyncs.frames.load(std::memory_order_relaxed);
    app_log().warning(text, milliseconds(frames - resyncs.reported_frames),
                      frames - resyncs.reported_frames);
    resyncs.reported_frames = frames;
    resyncs.reported_count = count;
}

void StreamEventLog::run() {
    std::unique_lock<std::mutex> guard(wake_mutex_);
    while (!stopping_) {
        wake_.wait_for(guard, REPORT_PERIOD, [this] { return stopping_; });
        // Released while logging, so a slow log does not keep the destructor from setting
        // stopping_.
        guard.unlock();
        try {
            report(false);
        } catch (...) {
            // A failing log must not end the reporting thread.
        }
        guard.lock();
    }
}

}  // namespace velmora
