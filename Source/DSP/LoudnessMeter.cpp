/*
 * Measures loudness by passing each channel through a shelf and a high-pass filter and summing the
 * squares over 100 ms sub-blocks. process writes each finished sub-block's energy to a ring and,
 * from the fourth one on, counts overlapping 400 ms blocks in a histogram. The short-term getter
 * averages the ring, while the integrated getter applies the relative gate to the histogram.
 * prepare has to run first, because until then the sub-block length is 0 and process returns at
 * once.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
inline void setCoefficients (Biquad& f, double b0, double b1, double b2, double a1, double a2) noexcept
{
    f.b0 = b0;
    f.b1 = b1;
    f.b2 = b2;
    f.a1 = a1;
    f.a2 = a2;
}

inline void clearState (Biquad& f) noexcept
{
    f.x1 = f.x2 = f.y1 = f.y2 = 0.0;
}

// Callers pass only energies above 0, since log10(0) is minus infinity. An energy of 0.1 gives
// -10.691.
inline double energyToLoudness (double energy) noexcept
{
    return 10.0 * std::log10 (energy) - 0.691;
}
} // namespace

void LoudnessMeter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numChannels = 2;

    // Stage 1, high shelf: f0 = 1681.974450955533 Hz, G = 3.999843853973347 dB,
    // Q = 0.7071752369554196; K = tan(pi f0 / fs).
    {
        const double Q = 0.7071752369554196;
        // The constant is pi f0 already multiplied out. Vh below is the shelf gain as a linear
        // factor, 10^(G/20), about 1.585.
        const double K = std::tan (5284.078578647628 / sampleRate);
        const double Vh = std::pow (10.0, 0.19999219269866736);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double a0 = 1.0 + K / Q + K * K;

        for (auto& f : shelfFilters)
            setCoefficients (f, (Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
                             2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0);
    }

    // Stage 2, high pass: f0 = 38.13547087602444 Hz, Q = 0.5003270373238773; b = (1, -2, 1).
    {
        const double Q = 0.5003270373238773;
        const double K = std::tan (119.8061151453059 / sampleRate);
        const double a0 = 1.0 + K / Q + K * K;

        for (auto& f : highPassFilters)
            setCoefficients (f, 1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0);
    }

    // 44100 Hz gives 4410 samples. The minimum of 1 keeps the divisor in process above 0 at very
    // low rates.
    subBlockLength = std::max (1, (int32_t) std::round (sampleRate * 0.1));
    channelSumSquares.assign ((size_t) numChannels, 0.0);
    subBlockRing.assign ((size_t) ringSize, 0.0);
    reset();
}

void LoudnessMeter::reset() noexcept
{
    for (int j = 0; j < 2; ++j)
    {
        clearState (shelfFilters[j]);
        clearState (highPassFilters[j]);
    }

    std::fill (channelSumSquares.begin(), channelSumSquares.end(), 0.0);
    std::fill (subBlockRing.begin(), subBlockRing.end(), 0.0);
    ringIndex = 0;
    samplesInSubBlock = 0;
    subBlocksSeen = 0;
    histogram.fill (0);
    gatedEnergySum = 0.0;
    gatedBlockCount = 0;
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int c = std::min ({ buffer.getNumChannels(), (int) numChannels, (int) channelSumSquares.size() });

    if (numSamples < 1 || c < 1 || subBlockLength < 1)
        return;

    int pos = 0;

    // Buffers need not line up with sub-blocks. At 48 kHz a sub-block has 4800 samples, so with
    // 4000 already counted a buffer of 1024 is handled as 800 and then 224.
    while (pos < numSamples)
    {
        // Run each channel up to the end of the current sub-block (or of the buffer). Channels
        // are independent, so channel by channel gives the same sums as sample by sample.
        const int count = std::min (numSamples - pos, subBlockLength - samplesInSubBlock);

        for (int j = 0; j < c; ++j)
        {
            const float* in = buffer.getReadPointer (j, pos);
            Biquad& s = shelfFilters[j];
            Biquad& h = highPassFilters[j];
            double sx1 = s.x1, sx2 = s.x2, sy1 = s.y1, sy2 = s.y2;
            double hx1 = h.x1, hx2 = h.x2, hy1 = h.y1, hy2 = h.y2;
            double sum = channelSumSquares[(size_t) j];

            for (int i = 0; i < count; ++i)
            {
                // A non-finite sample would stay in the recursive filters for good: measure it as 0.
                const double x = std::isfinite (in[i]) ? (double) in[i] : 0.0;

                const double y = s.b0 * x + s.b1 * sx1 + s.b2 * sx2 - s.a1 * sy1 - s.a2 * sy2;
                // The older value moves first; in the reverse order both history slots would hold
                // the new sample.
                sx2 = sx1;
                sx1 = x;
                sy2 = sy1;
                sy1 = y;

                // The high pass takes the shelf's output as its input, so hx1 and hx2 hold past
                // shelf outputs, not past samples.
                const double z = h.b0 * y + h.b1 * hx1 + h.b2 * hx2 - h.a1 * hy1 - h.a2 * hy2;
                hx2 = hx1;
                hx1 = y;
                hy2 = hy1;
                hy1 = z;

                sum += z * z;
            }

            // The loop worked on local copies. The history must go back to the members, or the
            // next segment would continue from old values and the filters would jump.
            s.x1 = sx1;
            s.x2 = sx2;
            s.y1 = sy1;
            s.y2 = sy2;
            h.x1 = hx1;
            h.x2 = hx2;
            h.y1 = hy1;
            h.y2 = hy2;
            channelSumSquares[(size_t) j] = sum;
        }

        pos += count;
        samplesInSubBlock += count;

        // The buffer ended inside a sub-block. Its partial sums and sample count stay in the
        // members, and the next call carries on from there.
        if (samplesInSubBlock < subBlockLength)
            break;

        // Sub-block complete: E = sum over channels of the mean square (every channel weighs 1).
        double energy = 0.0;

        for (int j = 0; j < c; ++j)
        {
            energy += channelSumSquares[(size_t) j] / (double) subBlockLength;
            channelSumSquares[(size_t) j] = 0.0;
        }

        subBlockRing[(size_t) ringIndex] = energy;
        ++subBlocksSeen;
        samplesInSubBlock = 0;
        // From here on ringIndex names the next slot to write, so the newest energy lies at
        // ringIndex - 1, wrapped.
        ringIndex = (ringIndex + 1) % ringSize;

        // Gating block: the mean of the four newest sub-blocks (400 ms, 75 % overlap).
        if (subBlocksSeen >= 4)
        {
            double sum = 0.0;

            // With ringIndex = 2 this reads slots 28, 29, 0 and 1. Adding ringSize keeps the left
            // side of % from going negative.
            for (int b = 4; b >= 1; --b)
                sum += subBlockRing[(size_t) ((ringIndex - b + ringSize) % ringSize)];

            const double e = sum * 0.25;

            if (e > 0.0)
            {
                const double L = energyToLoudness (e);

                if (L >= -70.0)
                {
                    // A block at -23.04 LUFS gives 469.6, so bin 470, which is read back as -23.0.
                    // Anything louder than +5 LUFS counts in the last bin, 750.
                    const int bin = std::clamp ((int) std::round ((L + 70.0) * 10.0), 0, numBins - 1);
                    ++histogram[(size_t) bin];
                    // The unrounded energy is summed beside the histogram, so the relative gate
                    // does not depend on the bin width.
                    gatedEnergySum += e;
                    ++gatedBlockCount;
                }
            }
        }
    }
}

float LoudnessMeter::getShortTermLoudness() const noexcept
{
    // Before 30 sub-blocks have arrived the mean covers only those seen, so a value can appear
    // after 100 ms rather than after 3 s.
    const int n = std::min ((int) subBlocksSeen, ringSize);

    if (n <= 0 || (int) subBlockRing.size() < ringSize)
        return -200.0f;

    double sum = 0.0;

    for (int b = n; b >= 1; --b)
        sum += subBlockRing[(size_t) ((ringIndex - b + ringSize) % ringSize)];

    const double m = sum / (double) n;
    return m > 0.0 ? (float) energyToLoudness (m) : -200.0f;
}

float LoudnessMeter::getIntegratedLoudness() const noexcept
{
    if (gatedBlockCount <= 0)
        return -200.0f;

    // The gate sits 10 LU below the mean energy of the blocks that passed the absolute gate: a
    // mean of -20 LUFS drops the bins at -30 and below.
    const double relativeGate = energyToLoudness (gatedEnergySum / (double) gatedBlockCount) - 10.0;

    double n = 0.0;
    double s = 0.0;

    for (int i = 0; i < numBins; ++i)
    {
        const int count = histogram[(size_t) i];

        if (count <= 0)
            continue;

        const double Li = (double) i * 0.1 - 70.0;

        if (Li <= relativeGate)
            continue;

        n += (double) count;
        // This inverts energyToLoudness for the bin's centre value, because the mean has to be
        // taken over energies and not over decibels.
        s += (double) count * std::pow (10.0, (Li + 0.691) / 10.0);
    }

    if (n <= 0.0 || s <= 0.0)
        return -200.0f;

    return (float) energyToLoudness (s / n);
}
