#pragma once

#include <algorithm>
#include <cmath>

// The one-pole coefficient shared by every smoother of the engine (the DC tracker, the chaos
// modulator's random walk, the punch stage's followers, the limiter's release).

/** Coefficient c of a one-pole smoother y <- y + (x - y) * c for a corner frequency in Hz.
    The frequency is capped at max(0.49 * sampleRate, 2) and raised to at least 1 Hz;
    c = 1 - exp(-2 pi f / sampleRate), computed in double and clamped to 0..1.
    The sample rate must be positive. */
inline float onePoleCoefficient (float frequency, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    const double upper = std::max (0.49 * sampleRate, 2.0);
    const double f = (double) frequency > upper ? upper : std::max ((double) frequency, 1.0);
    const double c = 1.0 - std::exp (-(f * twoPi) / sampleRate);
    return (float) std::clamp (c, 0.0, 1.0);
}
