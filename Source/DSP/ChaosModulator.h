#pragma once

#include "CurveFamily.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

/** Per-channel state of the chaos modulator. */
struct ChaosChannelState
{
    float slowPhase = 0.0f;      // 0.37 Hz oscillator, radians in 0..2 pi
    float fastPhase = 0.0f;      // 1.9 Hz oscillator, radians in 0..2 pi
    float smoothedRandom = 0.0f; // one-pole smoothed random walk, -1..1
    float randomTarget = 0.0f;   // current random target, -1..1
    int32_t holdSamples = 0;     // samples left before the next target is drawn
    uint32_t generatorState = 0; // 32-bit LCG state
};

/** One tick's modulation; the defaults are the neutral values. */
struct ChaosModulation
{
    float driveMultiplier = 1.0f; // 0.4..1.8
    float asymmetryOffset = 0.0f; // -0.5..0.5
    float morphOffset = 0.0f;     // 0..0.4
    float quantiseAmount = 0.0f;  // 0..1, 0 = quantiser off
};

/** Slow irregular movement for the character stage: two sines (0.37 Hz and 1.9 Hz) plus a
    smoothed random walk whose target is redrawn every 0.4..1.2 s. Frozen while the amount is 0. */
struct ChaosModulator
{
    ChaosChannelState channels[2];
    double sampleRate = 44100.0;

    // The per-rate terms of a tick (the two phase increments and onePoleCoefficient (4 Hz,
    // sampleRate)), remade only when the rate differs from the one they were made for: the same
    // values as per tick, without a double division and a double exp per sample.
    double termsRate = 0.0;
    float slowIncrement = 0.0f, fastIncrement = 0.0f;
    float smoothingCoefficient = 0.0f;

    /** Start state: everything 0 except channel 1's phases (2 pi/3, 2 pi/5) and the seeds
        22222 and 8675309. */
    void reset() noexcept
    {
        channels[0] = ChaosChannelState {};
        channels[1] = ChaosChannelState {};
        channels[1].slowPhase = 2.0943952f;
        channels[1].fastPhase = 1.2566371f;
        channels[0].generatorState = 22222u;
        channels[1].generatorState = 8675309u;
    }

    static constexpr float twoPi = 6.2831855f;

    /** Remakes the per-rate terms when sampleRate differs from the rate they were made for:
        2 pi 0.37 and 2 pi 1.9 radians per second, the increments rounded to float. */
    void makeTerms() noexcept
    {
        if (sampleRate != termsRate)
        {
            termsRate = sampleRate;
            slowIncrement = (float) (2.324778563656447 / sampleRate);
            fastIncrement = (float) (11.938052083641214 / sampleRate);
            smoothingCoefficient = onePoleCoefficient (4.0f, sampleRate);
        }
    }

    /** Advances one channel's state by one sample with the per-rate terms (makeTerms first):
        the two phases, wrapped to 0..2 pi, the random target when its hold has run out, and the
        smoothed walk towards it. */
    void advance (ChaosChannelState& st) const noexcept
    {
        st.slowPhase += slowIncrement;
        st.fastPhase += fastIncrement;

        if (st.slowPhase > twoPi)
            st.slowPhase -= twoPi;

        if (st.fastPhase > twoPi)
            st.fastPhase -= twoPi;

        if (--st.holdSamples <= 0)
        {
            // Numerical Recipes LCG, modulo 2^32 by unsigned wrap-around.
            st.generatorState = st.generatorState * 1664525u + 1013904223u;
            st.randomTarget = (float) (st.generatorState >> 16) / 32767.5f - 1.0f;

            const double b = (double) ((st.generatorState >> 8) & 0xffu);
            st.holdSamples = (int32_t) (((b * 0.8) / 255.0 + 0.4) * sampleRate);
        }

        st.smoothedRandom += (st.randomTarget - st.smoothedRandom) * smoothingCoefficient;
    }

    /** The sine arguments of a state: the slow phase, the fast phase, and half the slow phase
        plus 1.1 (the asymmetry's). */
    static float asymmetryArgument (float slowPhase) noexcept { return 0.5f * slowPhase + 1.1f; }

    /** One tick's modulation at amount > 0 from the sines of the state's three arguments and its
        smoothed walk. */
    static ChaosModulation
    modulationFor (float sinSlow, float sinFast, float sinAsymmetry, float smoothedRandom, float amount) noexcept
    {
        const float e = 0.55f * sinSlow + 0.25f * sinFast + 0.2f * smoothedRandom;

        ChaosModulation m;
        m.driveMultiplier = std::clamp (1.0f + 0.45f * amount * e, 0.4f, 1.8f);
        m.asymmetryOffset = std::clamp (sinAsymmetry * 0.35f * amount, -0.5f, 0.5f);
        m.morphOffset = std::clamp ((0.5f * e + 0.5f) * 0.3f * amount, 0.0f, 0.4f);

        // The quantiser only comes in above half amount.
        const float q = 2.0f * (amount - 0.5f);
        m.quantiseAmount = q > 0.0f ? std::clamp ((0.15f * e + 0.85f) * q, 0.0f, 1.0f) : 0.0f;
        return m;
    }

    /** Advances one channel (bit 0 of channel) by one sample and returns its modulation.
        An amount <= 0 returns the neutral modulation and leaves the state untouched. */
    ChaosModulation tick (int channel, float amount) noexcept
    {
        if (amount <= 0.0f)
            return {};

        auto& st = channels[channel & 1];
        makeTerms();
        advance (st);

        return modulationFor (std::sin (st.slowPhase), std::sin (st.fastPhase),
                              std::sin (asymmetryArgument (st.slowPhase)), st.smoothedRandom, amount);
    }
};
