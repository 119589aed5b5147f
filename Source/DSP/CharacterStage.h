#pragma once

#include "ChaosModulator.h"
#include "ClipperKernels.h"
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
    float asymmetry = 0.0f; // 0..1 from the parameter; the stage takes -1..1 (with the chaos offset)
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

/** The stage's settings for a block, made from the record by makeStageSettings; both forms of
    the stage (processSample and processRun) and the vector passes read them. */
struct StageSettings
{
    CurveTerms terms;        // of the softness
    MorphPoint point;        // of clamp (morph, 0, 1), for the block without chaos
    float morph = 0.0f;      // 0..1, before the chaos offset
    float asymmetry = 0.0f;  // before the chaos offset
    float colorGain = 1.0f;  // 0.8 color + 1
    float ceiling = 1.0f;    // t = max(ceiling, 1e-6); a NaN ceiling gives 1e-6
    float biasOffset = 0.0f; // 0.25 bias
    float harmonics = 0.0f;
};

inline StageSettings makeStageSettings (const CharacterParams& params) noexcept
{
    StageSettings s;
    s.terms = makeCurveTerms (params.softness);
    s.point = makeMorphPoint (params.morph);
    s.morph = params.morph;
    s.asymmetry = params.asymmetry;
    s.colorGain = 0.8f * params.color + 1.0f;
    s.ceiling = params.ceiling > 1e-6f ? params.ceiling : 1e-6f;
    s.biasOffset = 0.25f * params.bias;
    s.harmonics = params.harmonics;
    return s;
}

/** The curve input u of a driven sample: d / t times 1 + 0.6 asym where it is not negative, else
    times 1 - 0.6 asym, plus the bias offset (asym in -1..1). */
inline float curveInputOf (float driven, float ceiling, float asym, float biasOffset) noexcept
{
    const float u = driven / ceiling;
    return (u >= 0.0f ? u * (1.0f + 0.6f * asym) : u * (1.0f - 0.6f * asym)) + biasOffset;
}

/** The quantiser's step for an amount above 0: amount^3 0.25 + 3.05e-5. */
inline float quantiserStep (float amount) noexcept
{
    return amount * amount * amount * 0.25f + 3.05e-5f;
}

/** One run of processRun: per channel the driven samples (for the stereo link), the curve
    outputs y (the link scales them too) and the largest |u|. */
struct StageRun
{
    float driven[2][vectorRunLength];
    float curveOutput[2][vectorRunLength];
    float curveInputPeak[2] = { 0.0f, 0.0f };
};

/** Per-sample clipper for two channels: drive and chaos, asymmetry and bias, the morphing curves,
    the harmonics shaper, an optional quantiser, a 5 Hz DC tracker and scaling to the ceiling.
    processSample is the per-sample form, processRun the run form the clipper core runs. */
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
        sample before the curves. */
    float processSample (int channel, float x, const CharacterParams& params, float* driven) noexcept
    {
        CurveLevels levels;
        float d = 0.0f;
        const float o =
            step (std::clamp (channel, 0, 1), x, makeStageSettings (params), params.drive, params.chaos, d, levels);

        if (driven != nullptr)
            *driven = d;

        return o;
    }

    /** processSample with the driven sample and the curves' levels of the sample (CurveLevels). */
    float
    processSample (int channel, float x, const CharacterParams& params, float& driven, CurveLevels& levels) noexcept
    {
        return step (std::clamp (channel, 0, 1), x, makeStageSettings (params), params.drive, params.chaos, driven,
                     levels);
    }

    /** The run form: processSample on numSamples (at most vectorRunLength) samples of each of
        numChannels channels (1 or 2) in place, with the drive of each sample, as vector passes
        (ClipperKernels): the chaos modulation (ChaosModulator::processRun), the drive and the
        curves, the quantiser with its recheck, the DC tracker as one serial loop, the output.
        A run with a non-finite or very large sample goes through the per-sample form instead,
        from the same state; the result then is false (the clipper core links such a run with
        the per-sample link). run receives the driven samples, curve outputs and input peaks. */
    bool processRun (float* const* channels,
                     int numChannels,
                     int numSamples,
                     const float* drive,
                     const StageSettings& settings,
                     float chaosAmount,
                     StageRun& run) noexcept;

    /** The curves and the harmonics shaper of one driven sample, before the quantiser: the chaos
        offsets move the asymmetry and the morph position, then curveInputOf gives u (stored in
        curveInput when that is not null). */
    static float shapeDriven (float driven,
                              float asymmetryOffset,
                              float morphOffset,
                              const StageSettings& settings,
                              float* curveInput = nullptr) noexcept
    {
        const float morph = std::clamp (morphOffset + settings.morph, 0.0f, 1.0f);
        const float asym = std::clamp (asymmetryOffset + settings.asymmetry, -1.0f, 1.0f);
        const float u = curveInputOf (driven, settings.ceiling, asym, settings.biasOffset);

        if (curveInput != nullptr)
            *curveInput = u;

        return harmonicsShaper (morphSaturate (u, makeMorphPoint (morph), settings.terms), settings.harmonics);
    }

private:
    // The stage on one sample of channel c (0 or 1).
    float step (int c,
                float x,
                const StageSettings& settings,
                float drive,
                float chaosAmount,
                float& driven,
                CurveLevels& levels) noexcept
    {
        const float t = settings.ceiling;
        const ChaosModulation m = chaosModulator.tick (c, chaosAmount);
        const float d = settings.colorGain * (x * drive) * m.driveMultiplier;
        driven = d;

        float u = 0.0f;
        float y = shapeDriven (d, m.asymmetryOffset, m.morphOffset, settings, &u);

        if (m.quantiseAmount > 0.0f)
        {
            const float q = quantiserStep (m.quantiseAmount);
            y = std::round (y / q) * q; // halves away from zero
        }

        y = std::clamp (y, -1.0f, 1.0f);
        levels = { u, y };

        // 5 Hz DC tracker: s <- s + (y - s) c. A non-finite sample is not taken into the state,
        // so one bad input cannot keep the tracker (and every later output) at NaN.
        const float s = dcState[c] + (y - dcState[c]) * dcCoefficient;

        if (std::isfinite (s))
            dcState[c] = s;

        // The DC-free signal, scaled back into the ceiling: |o| <= t.
        return t * (y - s) / (std::abs (s) + 1.0f);
    }

    void quantiseRun (float* curveOutput,
                      const float* driven,
                      const ChaosRun& chaos,
                      int numSamples,
                      const StageSettings& settings) noexcept;
};

/** Gain of the plain curve family (morph, softness, harmonics, ceiling; no drive, colour, chaos,
    asymmetry, bias, quantiser or DC tracker) at a positive level, in 1e-4..1. */
float clipGainForLevel (float level, const CharacterParams& params) noexcept;
