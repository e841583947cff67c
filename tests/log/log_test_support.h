// Helpers shared by the log tests: a fixed local time and a history reader.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "support/app_logging.h"

namespace velmora::testing {

inline std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour,
                                                        int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// The message part of an entry: what follows "] ".
inline std::string message_of(const std::string& entry) {
    const auto pos = entry.find("] ");
    return pos == std::string::npos ? entry : entry.substr(pos + 2);
}

inline std::vector<std::string> messages(const std::vector<std::string>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        result.push_back(message_of(entry));
    }
    return result;
}

}  // namespace velmora::testing
