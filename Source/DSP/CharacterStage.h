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

/** The curves' input and output of one sample, relative to the ceiling: u after drive, colour,
    chaos, asymmetry and bias, and y after the harmonics shaper, the quantiser and the clamp,
    before the DC tracker. The clipper core's gain reduction reads their peaks. */
struct CurveLevels
{
    float input = 0.0f;
    float output = 0.0f;
};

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

    /** One output sample of channel (clamped to 0..1); when driven is not null, also the driven
        sample before the curves (the clipper core measures its gain reduction from it). */
    float processSample (int channel, float x, const CharacterParams& params, float* driven) noexcept
    {
        return step (
            std::clamp (channel, 0, 1), x, params,
            [&] (float u, float morph) { return morphSaturate (u, morph, params.softness); }, driven, nullptr);
    }

    /** processSample with the driven sample and the curves' levels of the sample (CurveLevels). */
    float
    processSample (int channel, float x, const CharacterParams& params, float& driven, CurveLevels& levels) noexcept
    {
        return step (
            std::clamp (channel, 0, 1), x, params,
            [&] (float u, float morph) { return morphSaturate (u, morph, params.softness); }, &driven, &levels);
    }

    /** The curves and the harmonics shaper of one driven sample d, before the quantiser: the
        chaos offsets move the asymmetry and the morph position, then asymmetry and bias shape
        u = d / t (stored in curveInput when that is not null). curves (u, morph) is morphSaturate
        in one of its two equal forms. */
    template <typename Curves>
    static float shapeDriven (float d,
                              float t,
                              float asymmetryOffset,
                              float morphOffset,
                              const CharacterParams& params,
                              Curves&& curves,
                              float* curveInput = nullptr) noexcept
    {
        const float morph = std::clamp (morphOffset + params.morph, 0.0f, 1.0f);
        const float asym = std::clamp (asymmetryOffset + params.asymmetry, -1.0f, 1.0f);

        float u = d / t;
        u = u >= 0.0f ? u * (1.0f + 0.6f * asym) : u * (1.0f - 0.6f * asym);
        u = u + 0.25f * params.bias;

        if (curveInput != nullptr)
            *curveInput = u;

        return harmonicsShaper (curves (u, morph), params.harmonics);
    }

private:
    // The stage on one sample of channel c (0 or 1).
    template <typename Curves>
    float
    step (int c, float x, const CharacterParams& params, Curves&& curves, float* driven, CurveLevels* levels) noexcept
    {
        const float t = params.ceiling > 1e-6f ? params.ceiling : 1e-6f; // NaN gives 1e-6
        const ChaosModulation m = chaosModulator.tick (c, params.chaos);
        const float d = (0.8f * params.color + 1.0f) * (x * params.drive) * m.driveMultiplier;

        if (driven != nullptr)
            *driven = d;

        float u = 0.0f;
        float y = shapeDriven (d, t, m.asymmetryOffset, m.morphOffset, params, curves, &u);

        if (m.quantiseAmount > 0.0f)
        {
            const float q = m.quantiseAmount * m.quantiseAmount * m.quantiseAmount * 0.25f + 3.05e-5f;
            y = std::round (y / q) * q; // halves away from zero
        }

        y = std::clamp (y, -1.0f, 1.0f);

        if (levels != nullptr)
            *levels = { u, y };

        // 5 Hz DC tracker: s <- s + (y - s) c. A non-finite sample is not taken into the state,
        // so one bad input cannot keep the tracker (and every later output) at NaN.
        const float s = dcState[c] + (y - dcState[c]) * dcCoefficient;

        if (std::isfinite (s))
            dcState[c] = s;

        // The DC-free signal, scaled back into the ceiling: |o| <= t.
        return t * (y - s) / (std::abs (s) + 1.0f);
    }
};

/** Gain of the plain curve family (morph, softness, harmonics, ceiling; no drive, colour, chaos,
    asymmetry, bias, quantiser or DC tracker) at a positive level, in 1e-4..1. */
float clipGainForLevel (float level, const CharacterParams& params) noexcept;
