// The road of log entries from the threads that log to the debug log window:
// a hand-over queue that asks for one deferred call per batch, and the bound
// that keeps the window's view to the newest entries.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// Entries waiting for the GUI thread. A logging thread never waits for the
// GUI: it only queues, and the first entry after a hand-over asks its caller
// to post the one deferred call that takes the whole batch. While the GUI
// thread is busy, the queue keeps only the newest `capacity` entries, which is
// all the view could show anyway.
class LogFeed {
  public:
    explicit LogFeed(std::size_t capacity);

    // Any thread. True when no hand-over is due yet: the caller must post one.
    bool push(std::string entry);
    // GUI thread: every waiting entry, oldest first; the next push asks again.
    std::vector<std::string> take();

  private:
    std::mutex mutex_;
    std::deque<std::string> pending_;
    bool handover_due_ = false;
    const std::size_t capacity_;
};

// The lengths of the entries in the view, so that the oldest can be cut from
// its start once it holds more than `capacity` entries.
class LogViewBound {
  public:
    explicit LogViewBound(std::size_t capacity) : capacity_(capacity) {}

    // Records one entry of `length` characters, its newline included; returns
    // how many characters to cut from the start of the view.
    long add(long length);
    void clear() { lengths_.clear(); }
    std::size_t entries() const { return lengths_.size(); }

  private:
    std::deque<long> lengths_;
    const std::size_t capacity_;
};

}  // namespace velmora
