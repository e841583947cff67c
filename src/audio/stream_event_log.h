// Counts what goes wrong on the audio thread (resynchronisations, underflows,
// input overruns) with atomics only, and logs it from a thread of its own: the
// audio thread never formats, allocates or waits for the log. Every
// resynchronisation gets its WARNING; underflows, overruns and refused timing
// reports are summed into at most one WARNING every few seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmora {

class StreamEventLog {
  public:
    explicit StreamEventLog(int sample_rate);
    ~StreamEventLog();  // stops the reporting thread; what is pending is logged first
    StreamEventLog(const StreamEventLog&) = delete;
    StreamEventLog& operator=(const StreamEventLog&) = delete;

    // From the audio thread: lock-free, allocation-free.
    void dropped(std::int64_t frames) { dropped_.add(frames); }
    void padded(std::int64_t frames) { padded_.add(frames); }
    void output_underflow() { underflows_.fetch_add(1, std::memory_order_relaxed); }
    void input_overflow() { overflows_.fetch_add(1, std::memory_order_relaxed); }
    // A timing report from the server that went backwards and was ignored.
    void timing_refused() { refused_timings_.fetch_add(1, std::memory_order_relaxed); }
    void settled(std::int64_t latency_frames) {
        settled_frames_.store(latency_frames, std::memory_order_relaxed);
        settled_pending_.store(true, std::memory_order_release);
    }

    // Logs what has been counted since the last report (also called by the thread).
    void report(bool force_summaries);

  private:
    // One kind of resynchronisation: counted by the audio thread, and what the
    // reporter has logged of it so far (touched by report() only).
    struct Resyncs {
        std::atomic<std::int64_t> frames{0}, count{0};
        std::int64_t reported_frames = 0, reported_count = 0;

        void add(std::int64_t amount) {
            frames.fetch_add(amount, std::memory_order_relaxed);
            count.fetch_add(1, std::memory_order_release);
        }
    };

    double milliseconds(std::int64_t frames) const;
    // Once more of them came: a WARNING of `text` with the ms and the frames since the last.
    void report_resyncs(Resyncs& resyncs, const char* text);
    void run();

    int sample_rate_;
    Resyncs dropped_, padded_;
    std::atomic<std::int64_t> underflows_{0}, overflows_{0}, refused_timings_{0};
    std::atomic<std::int64_t> settled_frames_{0};
    std::atomic<bool> settled_pending_{false};

    // What the reporter has logged so far; touched by report() only.
    std::mutex report_mutex_;
    std::int64_t reported_underflows_ = 0, reported_overflows_ = 0, reported_refused_timings_ = 0;
    std::chrono::steady_clock::time_point last_summary_{};

    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velmora
