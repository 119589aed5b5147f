#pragma once

#include "ClipperKernels.h"
#include "OnePole.h"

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

/** One run of ChaosModulator::processRun for one channel: each sample's modulation, and the sine
    arguments, sines and smoothed walk it was made from. */
struct ChaosRun
{
    float driveMultiplier[vectorRunLength];
    float asymmetryOffset[vectorRunLength];
    float morphOffset[vectorRunLength];
    float quantiseAmount[vectorRunLength];
    float arguments[3 * vectorRunLength];
    float sines[3 * vectorRunLength];
    float smoothedRandom[vectorRunLength];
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
    void advance (ChaosChannelState& state) const noexcept
    {
        state.slowPhase += slowIncrement;
        state.fastPhase += fastIncrement;

        if (state.slowPhase > twoPi)
            state.slowPhase -= twoPi;

        if (state.fastPhase > twoPi)
            state.fastPhase -= twoPi;

        if (--state.holdSamples <= 0)
        {
            // Numerical Recipes LCG, modulo 2^32 by unsigned wrap-around.
            state.generatorState = state.generatorState * 1664525u + 1013904223u;
            state.randomTarget = (float) (state.generatorState >> 16) / 32767.5f - 1.0f;

            const double byte = (double) ((state.generatorState >> 8) & 0xffu);
            state.holdSamples = (int32_t) (((byte * 0.8) / 255.0 + 0.4) * sampleRate);
        }

        state.smoothedRandom += (state.randomTarget - state.smoothedRandom) * smoothingCoefficient;
    }

    /** The sine arguments of a state: the slow phase, the fast phase, and half the slow phase
        plus 1.1 (the asymmetry's); tick takes their sines with std::sin, processRun with
        ClipperKernels::sinLikeC, which gives the same bits. */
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

    /** The run form: tick for numSamples (at most vectorRunLength) samples of channels 0 to
        numChannels - 1 at amount > 0, each channel's modulation into its ChaosRun. The state
        advances sample by sample (advance, as in tick), keeping the sine arguments; the sines of
        the run are taken in one vector pass; the modulation follows with modulationFor. */
    void processRun (ChaosRun (&runs)[2], int numChannels, float amount, int numSamples) noexcept
    {
        makeTerms();

        if (numChannels >= 2)
            advanceRun<2> (runs, numSamples);
        else
            advanceRun<1> (runs, numSamples);

        for (int c = 0; c < std::min (numChannels, 2); ++c)
        {
            ChaosRun& run = runs[c];
            const int n = numSamples;
            ClipperKernels::sinLikeC (run.arguments, run.sines, 3 * n);

            for (int j = 0; j < n; ++j)
            {
                const ChaosModulation m =
                    modulationFor (run.sines[j], run.sines[n + j], run.sines[2 * n + j], run.smoothedRandom[j], amount);
                run.driveMultiplier[j] = m.driveMultiplier;
                run.asymmetryOffset[j] = m.asymmetryOffset;
                run.morphOffset[j] = m.morphOffset;
                run.quantiseAmount[j] = m.quantiseAmount;
            }
        }
    }

private:
    // The channels' states in locals, advanced in sample order.
    template <int numChannels>
    void advanceRun (ChaosRun (&runs)[2], int numSamples) noexcept
    {
        ChaosChannelState state[numChannels];

        for (int c = 0; c < numChannels; ++c)
            state[c] = channels[c];

        for (int j = 0; j < numSamples; ++j)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                advance (state[c]);
                runs[c].arguments[j] = state[c].slowPhase;
                runs[c].arguments[numSamples + j] = state[c].fastPhase;
                runs[c].arguments[2 * numSamples + j] = asymmetryArgument (state[c].slowPhase);
                runs[c].smoothedRandom[j] = state[c].smoothedRandom;
            }
        }

        for (int c = 0; c < numChannels; ++c)
            channels[c] = state[c];
    }
};
