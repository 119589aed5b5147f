#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>
#include <vector>

/** Look-ahead brickwall limiter for up to two channels at the base rate. The signal is delayed by
    ceil(detector latency) + window samples; every detected peak (optionally the 4x oversampled
    true peak) puts the gain it needs into its channel's ring for `window` samples, the smoothed
    gain follows the ring's minimum (attack 1/window per sample, release one-pole), the channels
    are linked by an amount, and every output sample is finally clamped to the ceiling. */
struct TruePeakLimiter
{
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler; // 4x, detection only
    juce::AudioBuffer<float> detectorInput;                      // 2 x prepared block size
    juce::AudioBuffer<float> delayLine;                          // 2 x lineLength, circular
    int32_t writePos = 0;
    int32_t lineLength = 0;
    std::vector<float> gainRing[2]; // per channel, the gains the last `window` peaks need
    std::vector<float> detector[2]; // per channel, one detected peak per sample of the block
    int32_t ringPos = 0;
    int32_t window = 1;
    float smoothedGain[2] = { 1.0f, 1.0f };
    float blockPeak = 0.0f; // highest detected peak since the reader last cleared it
    int32_t delaySamples = 0;
    int32_t numChannels = 2;
    double sampleRate = 44100.0;

    TruePeakLimiter();
    ~TruePeakLimiter();

    /** Builds the oversampler and sizes every buffer (allocates), then resets. */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Silences the delay line, releases all gain reduction, clears blockPeak and the
        oversampler's filters. Window, delay and sizes stay. */
    void reset() noexcept;

    /** Limits the first min(channels, 2) channels in place. ceiling is linear (at or below 1e-6,
        or NaN, counts as 1e-6), releaseMs below 1 (or NaN) counts as 1, link is clamped to 0..1.
        Blocks longer than the prepared size are processed in consecutive pieces. Does nothing
        for an empty buffer or before prepare. */
    void process (juce::AudioBuffer<float>& buffer, float ceiling, float releaseMs, bool truePeak, float link) noexcept;

private:
    // Exact sliding minimum over each gain ring: ring positions whose gains rise from front to
    // back, so the front is the smallest gain in the window. Only gains below 1 are queued; an
    // empty queue means a need of 1.
    std::vector<int32_t> minQueue[2];
    int32_t queueHead[2] = { 0, 0 };
    int32_t queueSize[2] = { 0, 0 };

    // A channel left out of a block keeps its ring entries while ringPos moves on, so its queue
    // no longer matches the ring's age order; it is built again from the ring when the channel
    // comes back.
    bool queueStale[2] = { false, false };

    void rebuildQueue (int ch) noexcept;

    void processPiece (float* const* channels,
                       int n,
                       int startSample,
                       int numSamples,
                       float c,
                       float r,
                       bool truePeak,
                       float k) noexcept;
};
