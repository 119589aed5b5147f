/*
 * Gives back the attack that clipping took from a signal. Two envelopes of the unclipped detector
 * signal, one fast and one slow, show when a transient stands out, a third envelope of the clipped
 * signal shows how much level is left, and a smoothed gain of 1 to 4 multiplies the clipped
 * samples. makeSettings bakes the sample rate into the rates, so settings must be made again when
 * it changes, while the channel states run on from block to block until reset.
 */
#include "PunchMemory.h"

#include "OnePole.h"

#include <algorithm>

void PunchMemory::reset() noexcept
{
    for (auto& s : channels)
        s = PunchChannelState {};
}

PunchSettings PunchMemory::makeSettings (bool punchOn,
                                         float amountPercent,
                                         float sensitivityPercent,
                                         float attackMs,
                                         float releaseMs,
                                         float focusHz,
                                         bool monitorOn) const noexcept
{
    PunchSettings p;
    p.amount = punchOn ? amountPercent * 0.01f : 0.0f;
    // The threshold is a ratio of fast to slow envelope: 0 % sensitivity gives 1.6, 50 % gives
    // 1.35 and 100 % gives 1.1.
    p.threshold = 1.6f - 0.5f * (sensitivityPercent * 0.01f);
    p.focusOn = focusHz > 21.0f;
    p.monitor = punchOn && monitorOn;
    p.focusRate = onePoleCoefficient (std::max (focusHz, 20.0f), sampleRate);
    // 1000 / ms serves as a corner frequency, so the time constant is the set time divided by 2
    // pi: 10 ms gives 100 Hz, about 1.6 ms.
    p.attackRate = onePoleCoefficient (1000.0f / std::max (attackMs, 0.05f), sampleRate);
    p.releaseRate = onePoleCoefficient (1000.0f / std::max (releaseMs, 1.0f), sampleRate);
    p.fallRate = onePoleCoefficient (30.0f, sampleRate);
    p.slowRate = onePoleCoefficient (12.0f, sampleRate);
    return p;
}

void PunchMemory::process (const float* const* detector,
                           float* const* clipped,
                           int numChannels,
                           int numSamples,
                           const PunchSettings& p) noexcept
{
    const int ch = std::clamp (numChannels, 0, 2);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < ch; ++c)
        {
            auto& s = channels[c];

            // A non-finite sample would stay in the recursive envelopes for good: it counts as 0.
            float x = detector[c][i];
            x = std::isfinite (x) ? x : 0.0f;

            s.focusLowpass += (x - s.focusLowpass) * p.focusRate;
            const float d = p.focusOn ? std::abs (x - s.focusLowpass) : std::abs (x);

            s.fastEnvelope += (d - s.fastEnvelope) * (d > s.fastEnvelope ? p.attackRate : p.fallRate);
            s.slowEnvelope += (d - s.slowEnvelope) * p.slowRate;

            // Measured before the gain is applied below, so the gain does not feed back into its
            // own detector.
            float o = std::abs (clipped[c][i]);
            o = std::isfinite (o) ? o : 0.0f;

            s.outputEnvelope += (o - s.outputEnvelope) * (o > s.outputEnvelope ? p.attackRate : p.fallRate);

            float target = 1.0f;
            // With an amount of 0 the target stays 1 and the gain glides there at the release
            // rate, so switching the stage off causes no jump.
            float rate = p.releaseRate;

            if (p.amount > 0.0f)
            {
                // z: how far the transient stands above the threshold, full effect 1.2 above it.
                const float z =
                    std::clamp ((s.fastEnvelope / std::max (s.slowEnvelope, 1e-6f) - p.threshold) / 1.2f, 0.0f, 1.0f);
                // Example: amount 1, threshold 1.35, fast 0.8, slow 0.4 and output 0.5 give z = (2
                // - 1.35) / 1.2 = 0.54 and a target of 1 + 0.54 * (1.6 - 1) = 1.325.
                target = std::clamp (1.0f + p.amount * z * (s.fastEnvelope / std::max (s.outputEnvelope, 1e-6f) - 1.0f),
                                     1.0f, 4.0f);
                rate = target > s.gain ? p.attackRate : p.releaseRate;
            }

            s.gain += (target - s.gain) * rate;
            clipped[c][i] *= p.monitor ? s.gain - 1.0f : s.gain;
        }
    }
}
