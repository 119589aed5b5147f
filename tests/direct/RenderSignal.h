#pragma once

// The deterministic stereo signal that the direct render and the host test both process: two
// tones, a decaying burst every 100 ms and a little noise, hot enough to make the clipper work.
// Plain C++ only, so the host test can use it without any of the plug-in's code.

#include "../common/TestSignals.h"

#include <vector>

namespace meraxtor::render
{
inline std::vector<std::vector<float>> makeSignal (int length, double sampleRate)
{
    return testsignals::noiseAndBursts (length, sampleRate);
}

constexpr int renderLength = 48000;
constexpr int renderBlockSize = 512;
constexpr double renderSampleRate = 48000.0;
} // namespace meraxtor::render
