#include "TruePeakLimiter.h"

#include "OnePole.h"

#include <algorithm>
#include <cmath>

TruePeakLimiter::TruePeakLimiter() = default;
TruePeakLimiter::~TruePeakLimiter() = default;

void TruePeakLimiter::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    numChannels = 2;

    // Two half-band stages (4x): up 0.05 / 0.10 transition at -90 / -80 dB,
    // down 0.06 / 0.12 at -75 / -65 dB (the framework's maximum-quality equiripple design).
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) 2, (size_t) 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);

    const int b = std::max (maxBlockSize, 1);
    oversampler->initProcessing ((size_t) b);

    window = std::max (1, (int32_t) std::round (sampleRate * 1.5 * 0.001));
    // With integer latency off the reported latency is the filters' own (59.5 samples at 4x).
    delaySamples = (int32_t) std::ceil (oversampler->getLatencyInSamples()) + window;
    lineLength = delaySamples + 1;

    delayLine.setSize (2, lineLength);
    detectorInput.setSize (2, b);

    for (int ch = 0; ch < 2; ++ch)
    {
        gainRing[ch].assign ((size_t) window, 1.0f);
        detector[ch].assign ((size_t) b, 0.0f);
        minQueue[ch].assign ((size_t) window, 0);
    }

    reset();
}

void TruePeakLimiter::reset() noexcept
{
    delayLine.clear();
    detectorInput.clear();
    writePos = 0;
    ringPos = 0;

    for (auto& ring : gainRing)
        std::fill (ring.begin(), ring.end(), 1.0f);

    queueHead[0] = queueHead[1] = 0;
    queueSize[0] = queueSize[1] = 0;
    queueStale[0] = queueStale[1] = false;

    smoothedGain[0] = smoothedGain[1] = 1.0f;
    blockPeak = 0.0f;

    if (oversampler != nullptr)
        oversampler->reset();
}

void TruePeakLimiter::process (
    juce::AudioBuffer<float>& buffer, float ceiling, float releaseMs, bool truePeak, float link) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int n = std::min (buffer.getNumChannels(), (int) numChannels);

    if (numSamples < 1 || n < 1 || oversampler == nullptr || lineLength < 1)
        return;

    const float c = ceiling > 1e-6f ? ceiling : 1e-6f;                // NaN gives 1e-6
    const float rel = releaseMs > 1.0f ? releaseMs : 1.0f;            // NaN gives 1 ms
    const float r = onePoleCoefficient (1000.0f / rel, sampleRate);   // release coefficient
    const float k = link > 0.0f ? (link < 1.0f ? link : 1.0f) : 0.0f; // NaN gives 0

    // The detector copy and the oversampler hold the prepared block size: longer blocks go
    // through in consecutive pieces, which gives the same result as one call per piece.
    const int maxPiece = detectorInput.getNumSamples();
    float* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += maxPiece)
        processPiece (channels, n, start, std::min (maxPiece, numSamples - start), c, r, truePeak, k);
}

void TruePeakLimiter::rebuildQueue (int ch) noexcept
{
    // Walk the ring from its oldest entry (the one at ringPos, overwritten next) to its newest,
    // keeping the same rising queue as the per-sample update does.
    const float* ring = gainRing[ch].data();
    int32_t* queue = minQueue[ch].data();
    int32_t size = 0;

    for (int32_t j = 0; j < window; ++j)
    {
        int32_t pos = ringPos + j;

        if (pos >= window)
            pos -= window;

        const float g = ring[pos];

        if (g < 1.0f)
        {
            while (size > 0 && ring[queue[size - 1]] >= g)
                --size;

            queue[size++] = pos;
        }
    }

    queueHead[ch] = 0;
    queueSize[ch] = size;
}

void TruePeakLimiter::processPiece (
    float* const* channels, int n, int startSample, int numSamples, float c, float r, bool truePeak, float k) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch >= n)
            queueStale[ch] = true;
        else if (queueStale[ch])
        {
            rebuildQueue (ch);
            queueStale[ch] = false;
        }
    }

    // Detection: one peak per channel and sample.
    for (int ch = 0; ch < n; ++ch)
        std::fill (detector[ch].begin(), detector[ch].begin() + numSamples, 0.0f);

    if (truePeak)
    {
        for (int ch = 0; ch < n; ++ch)
            detectorInput.copyFrom (ch, 0, channels[ch] + startSample, numSamples);

        juce::dsp::AudioBlock<float> input (detectorInput);
        const auto up = oversampler->processSamplesUp (
            input.getSubsetChannelBlock (0, (size_t) n).getSubBlock (0, (size_t) numSamples));

        for (int ch = 0; ch < n; ++ch)
        {
            const float* u = up.getChannelPointer ((size_t) ch);
            float* det = detector[ch].data();

            for (int i = 0; i < numSamples; ++i)
            {
                float p = 0.0f;

                for (int j = 0; j < 4; ++j)
                {
                    const float a = std::abs (u[4 * i + j]);

                    if (a > p) // a NaN sample does not count
                        p = a;
                }

                det[i] = p;
            }
        }
    }
    else
    {
        for (int ch = 0; ch < n; ++ch)
        {
            const float* x = channels[ch] + startSample;
            float* det = detector[ch].data();

            for (int i = 0; i < numSamples; ++i)
                det[i] = std::abs (x[i]);
        }
    }

    const float windowF = (float) window;
    float* line[2] = { delayLine.getWritePointer (0), delayLine.getWritePointer (1) };
    float* ring[2] = { gainRing[0].data(), gainRing[1].data() };
    const float* det[2] = { detector[0].data(), detector[1].data() };

    for (int i = 0; i < numSamples; ++i)
    {
        // Delay: the oldest sample of the line, at (writePos + lineLength - delaySamples) mod
        // lineLength, comes out; the new one goes in at writePos.
        int readPos = writePos + lineLength - delaySamples;

        if (readPos >= lineLength)
            readPos -= lineLength;

        for (int ch = 0; ch < n; ++ch)
        {
            float& sample = channels[ch][startSample + i];
            const float delayed = line[ch][readPos];
            line[ch][writePos] = sample;
            sample = delayed;
        }

        if (++writePos == lineLength)
            writePos = 0;

        // Need: the smallest gain any peak in the window asks for, never above 1.
        float need[2] = { 1.0f, 1.0f };

        for (int ch = 0; ch < n; ++ch)
        {
            const float p = det[ch][i];
            blockPeak = std::max (blockPeak, p);  // a NaN peak leaves it as it is
            const float g = p > c ? c / p : 1.0f; // and fails p > c: no reduction
            int32_t* queue = minQueue[ch].data();
            int32_t& head = queueHead[ch];
            int32_t& size = queueSize[ch];

            // The entry at ringPos leaves the window now; if it is queued, it is the oldest.
            if (size > 0 && queue[head] == ringPos)
            {
                head = head + 1 == window ? 0 : head + 1;
                --size;
            }

            ring[ch][ringPos] = g;

            if (g < 1.0f)
            {
                // Gains at least as large as the new one can never be the minimum again.
                while (size > 0)
                {
                    int32_t back = head + size - 1;

                    if (back >= window)
                        back -= window;

                    if (ring[ch][queue[back]] < g)
                        break;

                    --size;
                }

                int32_t tail = head + size;

                if (tail >= window)
                    tail -= window;

                queue[tail] = ringPos;
                ++size;
            }

            // The smallest entry of the whole ring, never above 1.
            need[ch] = size > 0 ? ring[ch][queue[head]] : 1.0f;
        }

        if (++ringPos == window)
            ringPos = 0;

        // Link and gain.
        const float linked = std::min (need[0], need[n - 1]);

        for (int ch = 0; ch < n; ++ch)
        {
            const float target = need[ch] + (linked - need[ch]) * k;
            float s = smoothedGain[ch];

            if (s > target)
                s = std::max (s + (target - s) / windowF, target); // attack
            else
                s = s + (target - s) * r; // release

            smoothedGain[ch] = s;
            channels[ch][startSample + i] *= s;
        }
    }

    // Final clamp to the ceiling; a NaN sample passes unchanged.
    for (int ch = 0; ch < n; ++ch)
    {
        float* x = channels[ch] + startSample;

        for (int i = 0; i < numSamples; ++i)
        {
            if (x[i] > c)
                x[i] = c;
            else if (x[i] < -c)
                x[i] = -c;
        }
    }
}
