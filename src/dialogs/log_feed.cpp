/*
 * Carries log entries between threads in batches, and works out how much to trim from a view of
 * limited length.
 */
#include "dialogs/log_feed.h"

#include <iterator>
#include <utility>

namespace velmora {

LogFeed::LogFeed(std::size_t capacity) : capacity_(capacity) {}

bool LogFeed::push(std::string entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(std::move(entry));
    if (pending_.size() > capacity_) {
        pending_.pop_front();
    }
    // Sets the flag and returns its old value inverted: true for the first push after a take,
    // false for the rest.
    return !std::exchange(handover_due_, true);
}

std::vector<std::string> LogFeed::take() {
    std::deque<std::string> batch;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        batch.swap(pending_);
        handover_due_ = false;
    }
    return {std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end())};
}

long LogViewBound::add(long length) {
    lengths_.push_back(length);
    long cut = 0;
    while (lengths_.size() > capacity_) {
        // With capacity 2 and lengths 5, 7 and 4, the third call returns 5.
        cut += lengths_.front();
        lengths_.pop_front();
    }
    return cut;
}

}  // namespace velmora
