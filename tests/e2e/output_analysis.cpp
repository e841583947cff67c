/*
 * Compares a recording with the signal that was played, by sliding short stretches of one over the
 * other and scoring the fit. The single-stretch functions turn a lag into a signal offset and
 * back, and the window scans are built on them: one stops at the first hit, one counts misses, one
 * looks for two lags at once. The silence scan stands apart and reads only the recording. Nothing
 * is kept between calls, and all positions and lags are in frames.
 */
#include "e2e/output_analysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "e2e/alignment.h"

namespace velmora::e2e {
namespace {

std::span<const float> stretch_samples(const Audio& recording, const Stretch& stretch) {
    const std::span<const float> channel = recording.channel(stretch.channel);
    // Checked while the values are still signed: a negative start cast to size_t would become a
    // huge index. A stretch ending exactly at the last frame passes, an empty one throws.
    if (stretch.start < 0 || stretch.frames <= 0 ||
        stretch.start + stretch.frames > static_cast<long>(channel.size())) {
        throw std::out_of_range("stretch [" + std::to_string(stretch.start) + ", +" +
                                std::to_string(stretch.frames) + ") is outside the recording of " +
                                std::to_string(channel.size()) + " frames");
    }
    return channel.subspan(static_cast<std::size_t>(stretch.start),
                           static_cast<std::size_t>(stretch.frames));
}

}  // namespace

// The bounds swap places because a larger lag means an earlier signal offset. With start 48000 and
// lags 100 to 300 the offsets searched are 47700 to 47900, and a match at 47800 gives back lag
// 200.
LagMatch find_lag(const Audio& signal, const Audio& recording, const Stretch& stretch, long min_lag,
                  long max_lag) {
    // recording[m] = signal[m - lag]: the stretch starts at signal offset start - lag.
    const Match match =
        best_match(signal.channel(stretch.channel), stretch_samples(recording, stretch),
                   stretch.start - max_lag, stretch.start - min_lag);
    return LagMatch{stretch.start - match.offset, match.score};
}

LagMatch find_lag_in_any(const Audio& signal, const Audio& recording,
                         const std::vector<Stretch>& stretches, long min_lag, long max_lag,
                         double enough) {
    // Lies below the -1 to 1 of a normalised correlation, so the first match replaces it; with no
    // stretches the caller gets min_lag and -2.
    LagMatch best{min_lag, -2.0};
    for (const Stretch& stretch : stretches) {
        const LagMatch match = find_lag(signal, recording, stretch, min_lag, max_lag);
        if (match.score > best.score) {
            best = match;
        }
        if (best.score >= enough) {
            break;
        }
    }
    return best;
}

double score_at_lag(const Audio& signal, const Audio& recording, const Stretch& stretch, long lag) {
    return similarity_at(signal.channel(stretch.channel), stretch_samples(recording, stretch),
                         stretch.start - lag);
}

std::optional<long> first_window_reaching(const Audio& signal, const Audio& recording, int channel,
                                          long from, long until, long window, long hop, long lag,
                                          double threshold) {
    // Only whole windows count: from 0 until 1000 with window 400 and hop 300 the starts are 0,
    // 300 and 600. The hop must be positive or the scan never ends.
    for (long start = from; start + window <= until; start += hop) {
        if (score_at_lag(signal, recording, {channel, start, window}, lag) >= threshold) {
            return start;
        }
    }
    return std::nullopt;
}

Coverage coverage_near_lag(const Audio& signal, const Audio& recording, int channel,
                           const Tiling& tiling, long lag, long slack, double threshold) {
    Coverage coverage;
    // Windows nearly always sit at the lag of the window before: try that
    // first, and search (which costs an FFT) only when it does not fit.
    long current = lag;
    for (long start = tiling.from; start + tiling.window <= tiling.until; start += tiling.hop) {
        ++coverage.windows;
        const Stretch stretch{channel, start, tiling.window};
        if (score_at_lag(signal, recording, stretch, current) >= threshold) {
            continue;
        }
        // Centred on the expected lag, not on the current one, so repeated shifts cannot carry the
        // match further than slack from it.
        const LagMatch match = find_lag(signal, recording, stretch, lag - slack, lag + slack);
        if (match.score >= threshold) {
            current = match.lag;
        } else {
            // The current lag stays as it was, so one bad window does not disturb the cheap test
            // of the next.
            coverage.misses.push_back(start);
        }
    }
    return coverage;
}

std::string describe_misses(const Coverage& coverage, long origin) {
    std::string text = std::to_string(coverage.misses.size()) + " of " +
                       std::to_string(coverage.windows) + " windows off, at ms:";
    // Only the list is cut at ten; the count in front covers every miss.
    for (std::size_t i = 0; i < coverage.misses.size() && i < 10; ++i) {
        text += " " + std::to_string(std::lround(milliseconds_of(coverage.misses[i] - origin)));
    }
    return text;
}

std::optional<TwoCopies> find_two_copies(const Audio& signal, const Audio& recording,
                                         const Tiling& tiling, long first_lag, long second_lag,
                                         long slack, double threshold) {
    const auto weaker = [](const TwoCopies& copies) {
        return std::min(copies.first.score, copies.second.score);
    };
    const auto best_window = [&](const auto& measure) {
        std::optional<TwoCopies> best;
        for (long start = tiling.from; start + tiling.window <= tiling.until; start += tiling.hop) {
            const TwoCopies copies = measure(Stretch{0, start, tiling.window});
            // Judging by the weaker copy keeps one strong copy from hiding a missing one: scores
            // 0.9 and 0.2 rank below 0.6 and 0.5. On a tie the earlier window stays.
            if (weaker(copies) >= threshold && (!best || weaker(copies) > weaker(*best))) {
                best = copies;
            }
        }
        return best;
    };
    const auto searched = [&](const Stretch& stretch) {
        return TwoCopies{
            stretch.start,
            find_lag(signal, recording, stretch, first_lag - slack, first_lag + slack),
            find_lag(signal, recording, stretch, second_lag - slack, second_lag + slack)};
    };
    // The quick way first: the window where both copies are strongest at the
    // given lags, searched around them afterwards. Only when the lags moved
    // in between is every window searched.
    const std::optional<TwoCopies> at_given_lags = best_window([&](const Stretch& stretch) {
        return TwoCopies{stretch.start,
                         {first_lag, score_at_lag(signal, recording, stretch, first_lag)},
                         {second_lag, score_at_lag(signal, recording, stretch, second_lag)}};
    });
    if (at_given_lags) {
        return searched(Stretch{0, at_given_lags->start, tiling.window});
    }
    // Costs two searches per window, against two single scores per window in the first pass.
    return best_window(searched);
}

std::vector<SilentGap> silent_gaps(const Audio& recording, long from, long until, long min_frames) {
    const auto silent = [&recording](long frame) {
        return std::ranges::all_of(recording.channels, [frame](const auto& channel) {
            return channel[static_cast<std::size_t>(frame)] == 0.0f;
        });
    };
    std::vector<SilentGap> gaps;
    const long end = recording.frames();
    // The until bound limits where a run may start, not where it ends. A silence already under way
    // at from is measured from there on.
    for (long frame = std::max(from, 0L); frame < std::min(until, end); ++frame) {
        if (!silent(frame)) {
            continue;
        }
        long last = frame;
        while (last + 1 < end && silent(last + 1)) {
            ++last;
        }
        if (last - frame + 1 >= min_frames) {
            gaps.push_back({frame, last - frame + 1});
        }
        // The loop's own increment then steps past the run, so it is reported once: silence in
        // frames 10 to 14 gives start 10 and length 5, and the scan goes on at 15.
        frame = last;
    }
    return gaps;
}

}  // namespace velmora::e2e
