#pragma once

// The deterministic stereo signal that the direct render and the host test both process: two
// tones, a decaying burst every 100 ms and a little noise, hot enough to make the clipper work.
// Plain C++ only, so the host test can use it without any of the plug-in's code.

#include <cmath>
#include <cstdint>
#include <vector>

namespace meraxtor::render
{
inline std::vector<std::vector<float>> makeSignal (int length, double sampleRate)
{
    std::vector<std::vector<float>> s (2, std::vector<float> ((size_t) length));
    uint32_t state = 777u;

    for (int i = 0; i < length; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = ((float) (state >> 8) / 16777216.0f - 0.5f) * 0.1f;
        const double t = i / sampleRate;
        const auto burst =
            (float) (std::exp (-std::fmod (t, 0.1) * 50.0) * std::sin (2.0 * 3.14159265358979 * 150.0 * t));

        for (size_t c = 0; c < 2; ++c)
            s[c][(size_t) i] =
                1.2f *
                ((float) (0.4 * std::sin (2.0 * 3.14159265358979 * (200.0 + 90.0 * (double) c) * t)) + burst + noise);
    }

    return s;
}

constexpr int renderLength = 48000;
constexpr int renderBlockSize = 512;
constexpr double renderSampleRate = 48000.0;
} // namespace meraxtor::render
