#pragma once

#include "ChaosModulator.h"
#include "CurveFamily.h"

#include <algorithm>
#include <cmath>

/** Settings of the character stage and the clipper gain computer, filled once per block. */
struct CharacterParams
{
    float ceiling = 1.0f;   // linear gain, above 0
    float drive = 1.0f;     // linear gain, advanced per base-rate sample by the clipper core
    float softness = 0.0f;  // 0..1
    float morph = 0.0f;     // 0..1
    float color = 0.0f;     // 0..1
    float asymmetry = 0.0f; // 0..1
    float harmonics = 0.0f; // 0..1
    float bias = 0.0f;      // -1..1
    float chaos = 0.0f;     // chaos amount 0..1
};

/** The gain reduction in dB for a ratio |d| / |o| as processSamplePrepared reports it. */
inline float gainReductionForRatio (float ratio) noexcept
{
    return ratio > 0.0f ? 20.0f * std::log10 (ratio) : 0.0f;
}

/** Per-sample clipper for two channels: drive and chaos, asymmetry and bias, the morphing curves,
    the harmonics shaper, an optional quantiser, a 5 Hz DC tracker and scaling to the ceiling. */
struct CharacterStage
{
    ChaosModulator chaosModulator;
    float dcState[2] = { 0.0f, 0.0f };
    float dcCoefficient = 0.0f;
    double lastSampleRate = 0.0;

    /** Sets the rate (a rate that is not positive counts as 44100), resets the chaos modulator
        and the DC trackers and recomputes the DC coefficient. */
    void prepare (double sampleRate) noexcept;

    /** Follows the processing rate (base rate times the oversampling factor) without touching
        any state; the DC coefficient is recomputed only when the rate changes. */
    void setSampleRate (double rate) noexcept;

    /** DC trackers to 0, chaos modulator to its start state; rate and coefficient stay. */
    void reset() noexcept;

    /** One output sample of channel (clamped to 0..1). Reports the gain reduction in dB (never
        negative) and, when driven is not null, the driven sample before the curves. */
    float
    processSample (int channel, float x, const CharacterParams& params, float& gainReductionDb, float* driven) noexcept
    {
        float ratio = 0.0f;
        const float o = step (
            std::clamp (channel, 0, 1), x, params,
            [&] (float u, float morph) { return morphSaturate (u, morph, params.softness); }, ratio, driven);

        // 20 log10 (|d| / |o|) where |d| > |o| > 1e-7, else 0.
        gainReductionDb = gainReductionForRatio (ratio);
        return o;
    }

    /** processSample for a channel of 0 or 1, with the curve terms made once per block, and the
        gain reduction as the linear ratio |d| / |o| (0 where processSample reports 0 dB): the same
        output bit for bit, and 20 log10 of the largest ratio is the largest reduction in dB. */
    float processSamplePrepared (
        int c, float x, const CharacterParams& params, const CurveTerms& terms, float& ratio, float* driven) noexcept
    {
        return step (
            c, x, params, [&] (float u, float morph) { return morphSaturate (u, makeMorphPoint (morph), terms); },
            ratio, driven);
    }

    /** The curves and the harmonics shaper of one driven sample d, before the quantiser: the
        chaos offsets move the asymmetry and the morph position, then asymmetry and bias shape
        u = d / t. curves (u, morph) is morphSaturate in one of its two equal forms. */
    template <typename Curves>
    static float shapeDriven (float d,
                              float t,
                              float asymmetryOffset,
                              float morphOffset,
                              const CharacterParams& params,
                              Curves&& curves) noexcept
    {
        const float morph = std::clamp (morphOffset + params.morph, 0.0f, 1.0f);
        const float asym = std::clamp (asymmetryOffset + params.asymmetry, -1.0f, 1.0f);

        float u = d / t;
        u = u >= 0.0f ? u * (1.0f + 0.6f * asym) : u * (1.0f - 0.6f * asym);
        u = u + 0.25f * params.bias;

        return harmonicsShaper (curves (u, morph), params.harmonics);
    }

private:
    // The stage on one sample of channel c (0 or 1), with the gain reduction as the ratio
    // |d| / |o| (0 where there is none).
    template <typename Curves>
    float step (int c, float x, const CharacterParams& params, Curves&& curves, float& ratio, float* driven) noexcept
    {
        const float t = params.ceiling > 1e-6f ? params.ceiling : 1e-6f; // NaN gives 1e-6
        const ChaosModulation m = chaosModulator.tick (c, params.chaos);
        const float d = (0.8f * params.color + 1.0f) * (x * params.drive) * m.driveMultiplier;

        if (driven != nullptr)
            *driven = d;

        float y = shapeDriven (d, t, m.asymmetryOffset, m.morphOffset, params, curves);

        if (m.quantiseAmount > 0.0f)
        {
            const float q = m.quantiseAmount * m.quantiseAmount * m.quantiseAmount * 0.25f + 3.05e-5f;
            y = std::round (y / q) * q; // halves away from zero
        }

        y = std::clamp (y, -1.0f, 1.0f);

        // 5 Hz DC tracker: s <- s + (y - s) c. A non-finite sample is not taken into the state,
        // so one bad input cannot keep the tracker (and every later output) at NaN.
        const float s = dcState[c] + (y - dcState[c]) * dcCoefficient;

        if (std::isfinite (s))
            dcState[c] = s;

        // The DC-free signal, scaled back into the ceiling: |o| <= t.
        const float o = t * (y - s) / (std::abs (s) + 1.0f);

        const float ad = std::abs (d);
        const float ao = std::abs (o);
        ratio = (ad > ao && ao > 1e-7f) ? ad / ao : 0.0f;
        return o;
    }
};

/** Gain of the plain curve family (morph, softness, harmonics, ceiling; no drive, colour, chaos,
    asymmetry, bias, quantiser or DC tracker) at a positive level, in 1e-4..1. */
float clipGainForLevel (float level, const CharacterParams& params) noexcept;

/** clipGainForLevel with the block's curve terms and morph point (of clamp (morph, 0, 1)) made
    beforehand: the same result bit for bit. */
inline float
clipGainForLevel (float level, const CharacterParams& params, const CurveTerms& terms, MorphPoint point) noexcept
{
    if (level <= 1e-6f)
        return 1.0f;

    const float t = params.ceiling > 1e-6f ? params.ceiling : 1e-6f;
    const float y = harmonicsShaper (morphSaturate (level / t, point, terms), params.harmonics);
    const float g = t * std::clamp (y, 0.0f, 1.0f) / level;
    return std::clamp (g, 1e-4f, 1.0f);
}
