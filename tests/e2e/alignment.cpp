/*
 * Measures how well a recorded window fits a reference signal or a pure tone. The offset search
 * correlates the window with a whole range of offsets at once through the FFT, then normalises
 * each result with running energy sums. A check at one known offset does the same sum directly,
 * with no transform. Both read the reference as silence outside its bounds and score near-silent
 * stretches as 0 rather than dividing by almost nothing. The functions share no state.
 */
#include "e2e/alignment.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace velmora::e2e {
namespace {

using Complex = std::complex<double>;

// In-place radix-2 FFT; `data.size()` is a power of two.
void fft(std::vector<Complex>& data, bool inverse) {
    const std::size_t n = data.size();
    // Puts the data in bit-reversed order, with j counting as i does but from the top bit down:
    // for n = 8 it runs 0, 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    // Every stage's twiddle factors are every (n / length)-th of the n-th roots of unity.
    std::vector<Complex> roots(n / 2);
    const double step = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(n);
    for (std::size_t k = 0; k < roots.size(); ++k) {
        roots[k] = std::polar(1.0, step * static_cast<double>(k));
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        // For n = 8 and length 4 the stride is 2, so this stage uses roots 0 and 2 of the shared
        // table.
        const std::size_t stride = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const Complex even = data[start + k];
                const Complex odd = data[start + k + half] * roots[k * stride];
                data[start + k] = even + odd;
                data[start + k + half] = even - odd;
            }
        }
    }
    // Only the inverse divides by n, so a forward and an inverse pass together restore the input.
    if (inverse) {
        for (Complex& value : data) {
            value /= static_cast<double>(n);
        }
    }
}

// The index is signed because offsets may start before the reference.
float sample_or_silence(std::span<const float> signal, long index) {
    return index >= 0 && index < static_cast<long>(signal.size()) ? signal[index] : 0.0f;
}

double energy(std::span<const float> window) {
    double sum = 0.0;
    for (const float sample : window) {
        sum += static_cast<double>(sample) * sample;
    }
    return sum;
}

}  // namespace

Match best_match(std::span<const float> reference, std::span<const float> window, long first_offset,
                 long last_offset) {
    if (window.empty() || last_offset < first_offset) {
        throw std::invalid_argument("best_match: empty window or offset range");
    }
    const long n = static_cast<long>(window.size());
    const long offsets = last_offset - first_offset + 1;
    // The last window starts at offsets - 1 and needs n samples: 17001 offsets of a 2048-sample
    // window take 19048, which rounds up to an FFT of 32768. Covering the full segment also keeps
    // the circular correlation from wrapping round within the offsets read below.
    const long segment_length = offsets + n - 1;
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(segment_length)) {
        size <<= 1;
    }

    std::vector<Complex> segment(size);
    // Entry i holds the energy of the first i samples, so the energy under a window at k is one
    // subtraction instead of n additions.
    std::vector<double> prefix_energy(static_cast<std::size_t>(segment_length) + 1, 0.0);
    for (long i = 0; i < segment_length; ++i) {
        const double value = sample_or_silence(reference, first_offset + i);
        segment[i] = value;
        prefix_energy[i + 1] = prefix_energy[i] + value * value;
    }
    std::vector<Complex> pattern(size);
    for (long i = 0; i < n; ++i) {
        pattern[i] = window[i];
    }
    fft(segment, false);
    fft(pattern, false);
    // Multiplying by the conjugate gives correlation rather than convolution: after the inverse
    // pass, entry k is the sum of segment[k + i] * window[i].
    for (std::size_t i = 0; i < size; ++i) {
        segment[i] *= std::conj(pattern[i]);
    }
    fft(segment, true);

    const double window_energy = energy(window);
    Match best;
    best.offset = first_offset;
    // Below any possible correlation, so the first offset always replaces it. The strict
    // comparison then keeps the earliest of equal scores.
    best.score = -2.0;
    for (long k = 0; k < offsets; ++k) {
        const double segment_energy = prefix_energy[k + n] - prefix_energy[k];
        // Stretches with (nearly) no energy cannot be told apart from rounding noise.
        const double denominator = std::sqrt(window_energy * segment_energy);
        const double score = denominator > 1e-9 ? segment[k].real() / denominator : 0.0;
        if (score > best.score) {
            best = Match{first_offset + k, score};
        }
    }
    return best;
}

double similarity_at(std::span<const float> reference, std::span<const float> window, long offset) {
    double cross = 0.0;
    double reference_energy = 0.0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const double value = sample_or_silence(reference, offset + static_cast<long>(i));
        cross += value * window[i];
        reference_energy += value * value;
    }
    const double denominator = std::sqrt(reference_energy * energy(window));
    return denominator > 1e-9 ? cross / denominator : 0.0;
}

double tone_share(std::span<const float> window, double frequency, int sample_rate) {
    const double total = energy(window);
    if (window.empty() || total <= 0.0) {
        return 0.0;
    }
    // Over many whole periods sine and cosine are orthogonal, so the projection
    // onto each is the least-squares fit of that tone.
    double sine = 0.0;
    double cosine = 0.0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) /
                             static_cast<double>(sample_rate);
        sine += window[i] * std::sin(phase);
        cosine += window[i] * std::cos(phase);
    }
    // A sine of amplitude A over N samples gives a projection of A * N / 2, which this turns into
    // A * A * N / 2, the energy of that sine; a pure tone therefore scores 1.
    const double fitted =
        2.0 * (sine * sine + cosine * cosine) / static_cast<double>(window.size());
    return fitted / total;
}

double rms(std::span<const float> window) {
    return window.empty() ? 0.0 : std::sqrt(energy(window) / static_cast<double>(window.size()));
}

}  // namespace velmora::e2e
