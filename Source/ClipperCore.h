#pragma once

#include "DSP/CharacterStage.h"
#include "DSP/ClipperKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

using DriveSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** The gain reduction of one channel over one block, as the clip meters show it, in dB:
    20 log10 (inputPeak / outputPeak), where inputPeak is the block's largest level going into the
    curves (the driven sample after asymmetry and bias, t |u|) and outputPeak the block's largest
    level coming out of them (after the harmonics shaper, the quantiser, the clamp and the stereo
    link's factor, t |y f|, before the DC tracker), both at the clipper's rate. 0 where that is
    not a reduction, where the output peak is below 1e-7, and where it is not finite.

    Peaks, not samples: a ratio taken per sample explodes wherever the output passes zero a
    little away from the input (bias, asymmetry, the fold, the DC tracker's residual), while the
    peaks say how much the clipper lowers the level: near 0 where the curves are near-linear, the
    curves' reduction of the loud moments where they clip. The DC tracker is left out because it
    is a 5 Hz high-pass, not a reduction of the level. */
inline float clipReductionDb (float inputPeak, float outputPeak) noexcept
{
    if (!(inputPeak > outputPeak && outputPeak >= 1e-7f))
        return 0.0f;

    const float db = 20.0f * std::log10 (inputPeak / outputPeak);
    return std::isfinite (db) ? db : 0.0f;
}

/** The clipper's inner loop over one (possibly oversampled) block: one drive step per base-rate
    sample, the character stage per sample and channel, the stereo link, and each channel's gain
    reduction over the block (clipReductionDb), raised into grMax. Built by the audio path for
    each block and called once per block.

    processReference is the plain per-sample form; operator() is the fast form the audio path
    runs, tested against it. It works in vector passes over short runs of samples
    (ClipperKernels), with the chaos modulator's state and the DC tracker as serial loops. Both
    take the same peaks (a maximum is exact), so both give the same reading for the same
    output. */
struct ClipperCore
{
    CharacterParams& params;
    DriveSmoother& driveSmoother;
    CharacterStage& characterStage;
    const float& linkAmount;
    float (&grMax)[2];

    /** numSamples is the block length times factor; channels are replaced in place. */
    void operator() (float* const* channels, int numChannels, int numSamples, int factor) noexcept
    {
        if (numSamples <= 0 || numChannels <= 0)
            return;

        const int f = std::max (factor, 1);
        const int ch = numChannels >= 2 ? 2 : 1;

        processVector (channels, ch, numSamples, f);
    }

    /** The per-sample form: the character stage on each sample, the link per stereo sample. */
    void processReference (float* const* channels, int numChannels, int numSamples, int factor) noexcept
    {
        const int f = std::max (factor, 1);
        BlockPeaks peaks;

        if (numChannels >= 2)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (i % f == 0)
                    params.drive = driveSmoother.getNextValue();

                referenceStereoSample (channels[0][i], channels[1][i], peaks);
            }
        }
        else if (numChannels == 1)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (i % f == 0)
                    params.drive = driveSmoother.getNextValue();

                referenceMonoSample (channels[0][i], peaks);
            }
        }

        peaks.raise (grMax, numChannels >= 2 ? 2 : 1, params);
    }

private:
    static constexpr int run = 128; // samples per vector pass

    // The largest |u| and |y f| of each channel so far in the block, relative to the ceiling.
    // std::max (peak, NaN) keeps the peak, as the vector passes do.
    struct BlockPeaks
    {
        float input[2] = { 0.0f, 0.0f };
        float output[2] = { 0.0f, 0.0f };

        void add (int channel, float curveInput, float curveOutput) noexcept
        {
            input[channel] = std::max (input[channel], std::abs (curveInput));
            output[channel] = std::max (output[channel], std::abs (curveOutput));
        }

        void raise (float (&reductionDb)[2], int numChannels, const CharacterParams& params) const noexcept
        {
            const float t = params.ceiling > 1e-6f ? params.ceiling : 1e-6f;

            for (int c = 0; c < numChannels; ++c)
                reductionDb[c] = std::max (reductionDb[c], clipReductionDb (t * input[c], t * output[c]));
        }
    };

    void referenceStereoSample (float& left, float& right, BlockPeaks& peaks) noexcept
    {
        const float k = linkAmount;
        float dL = 0.0f, dR = 0.0f;
        CurveLevels cL, cR;
        float yL = characterStage.processSample (0, left, params, dL, cL);
        float yR = characterStage.processSample (1, right, params, dR, cR);

        if (k > 0.0f)
        {
            // Each channel gets, in proportion k, the curve gain of the louder driven level.
            // The louder channel's own gain is gm itself: two curve evaluations, not three.
            const float aL = std::abs (dL);
            const float aR = std::abs (dR);
            const float aMax = std::max (aL, aR);
            const float gm = clipGainForLevel (aMax, params);
            const float gL = aL == aMax ? gm : clipGainForLevel (aL, params);
            const float gR = aR == aMax ? gm : clipGainForLevel (aR, params);
            const float fL = std::clamp ((gm / gL - 1.0f) * k + 1.0f, 0.0f, 1.0f);
            const float fR = std::clamp ((gm / gR - 1.0f) * k + 1.0f, 0.0f, 1.0f);
            yL *= fL;
            yR *= fR;
            cL.output *= fL;
            cR.output *= fR;
        }

        left = yL;
        right = yR;
        peaks.add (0, cL.input, cL.output);
        peaks.add (1, cR.input, cR.output);
    }

    void referenceMonoSample (float& x, BlockPeaks& peaks) noexcept
    {
        float d = 0.0f;
        CurveLevels levels;
        x = characterStage.processSample (0, x, params, d, levels);
        peaks.add (0, levels.input, levels.output);
    }

    // The drive of each sample of a run: one smoother step where i is a multiple of f.
    void fillDrive (float* drive, int start, int n, int f) noexcept
    {
        int phase = start % f;

        for (int j = 0; j < n; ++j)
        {
            if (phase == 0)
                params.drive = driveSmoother.getNextValue();

            drive[j] = params.drive;

            if (++phase == f)
                phase = 0;
        }
    }

    // Per run of samples: the chaos modulation (when on; Modulation), the drive and the curves
    // as a vector pass, the quantiser and the clamp as another, the DC tracker as one
    // serial loop for both channels, then the output and the link as vector passes, and the
    // run's peaks of the driven levels and of the output. A run with a non-finite or very large sample goes through the
    // per-sample form instead, from the same state.
    void processVector (float* const* channels, int ch, int numSamples, int f) noexcept
    {
        const bool chaos = params.chaos > 0.0f;
        ShapeSettings s;
        s.terms = makeCurveTerms (params.softness);
        s.point = makeMorphPoint (params.morph);
        s.colorGain = 0.8f * params.color + 1.0f;
        s.ceiling = params.ceiling > 1e-6f ? params.ceiling : 1e-6f;
        const float asym = std::clamp (0.0f + params.asymmetry, -1.0f, 1.0f);
        s.asymPositive = 1.0f + 0.6f * asym;
        s.asymNegative = 1.0f - 0.6f * asym;
        s.biasOffset = 0.25f * params.bias;
        s.harmonics = params.harmonics;

        const float k = linkAmount;
        const float c = characterStage.dcCoefficient;
        BlockPeaks peaks;

        float drive[run], driven[2][run], shaped[2][run], dc[2][run];
        Modulation mod[2];

        for (int start = 0; start < numSamples; start += run)
        {
            const int n = std::min (run, numSamples - start);
            fillDrive (drive, start, n, f);

            ChaosChannelState before[2] = { characterStage.chaosModulator.channels[0],
                                            characterStage.chaosModulator.channels[1] };
            bool fast = true;
            float inputPeak[2] = { 0.0f, 0.0f };

            if (chaos)
                Modulation::tick (mod, ch, characterStage.chaosModulator, params.chaos, n);

            for (int i = 0; i < ch && fast; ++i)
            {
                if (chaos)
                {
                    const ClipperKernels::ChaosShaping shaping { mod[i].driveMultiplier, mod[i].asymmetryOffset,
                                                                 mod[i].morphOffset, params.morph, params.asymmetry };
                    fast = ClipperKernels::shapeModulated (channels[i] + start, drive, shaping, driven[i], shaped[i], n,
                                                           s, inputPeak[i]);

                    if (fast)
                        quantiseAndClamp (shaped[i], driven[i], mod[i], n, s);
                }
                else
                {
                    fast = ClipperKernels::shape (channels[i] + start, drive, driven[i], shaped[i], n, s, inputPeak[i]);
                }
            }

            if (!fast)
            {
                characterStage.chaosModulator.channels[0] = before[0];
                characterStage.chaosModulator.channels[1] = before[1];

                for (int j = 0; j < n; ++j)
                {
                    params.drive = drive[j];

                    if (ch == 2)
                        referenceStereoSample (channels[0][start + j], channels[1][start + j], peaks);
                    else
                        referenceMonoSample (channels[0][start + j], peaks);
                }

                continue;
            }

            // 5 Hz DC tracker, s <- s + (y - s) c, in sample order. Every shaped value is finite
            // here, so the state always takes the new value.
            if (ch == 2)
            {
                float sL = characterStage.dcState[0], sR = characterStage.dcState[1];

                for (int j = 0; j < n; ++j)
                {
                    sL = sL + (shaped[0][j] - sL) * c;
                    sR = sR + (shaped[1][j] - sR) * c;
                    dc[0][j] = sL;
                    dc[1][j] = sR;
                }

                characterStage.dcState[0] = sL;
                characterStage.dcState[1] = sR;
            }
            else
            {
                float sM = characterStage.dcState[0];

                for (int j = 0; j < n; ++j)
                {
                    sM = sM + (shaped[0][j] - sM) * c;
                    dc[0][j] = sM;
                }

                characterStage.dcState[0] = sM;
            }

            for (int i = 0; i < ch; ++i)
                ClipperKernels::finish (shaped[i], dc[i], channels[i] + start, n, s.ceiling);

            if (ch == 2 && k > 0.0f)
                ClipperKernels::link (driven[0], driven[1], channels[0] + start, channels[1] + start, shaped[0],
                                      shaped[1], n, s, k);

            for (int i = 0; i < ch; ++i)
            {
                peaks.input[i] = std::max (peaks.input[i], inputPeak[i]);
                peaks.output[i] = std::max (peaks.output[i], ClipperKernels::largestMagnitude (shaped[i], n));
            }
        }

        peaks.raise (grMax, ch, params);
    }

    // One run's chaos modulation of each channel: ChaosModulator::tick for each sample in
    // order, as three passes. The state (phases, random walk) advances in a serial loop over both
    // channels that keeps the sine arguments; the sines of the run are taken in one vector pass
    // that returns the C library's sinf bit for bit; the outputs follow with tick's arithmetic.
    struct Modulation
    {
        float driveMultiplier[run], asymmetryOffset[run], morphOffset[run], quantiseAmount[run];
        float arguments[3 * run], sines[3 * run], smoothed[run];

        static void tick (Modulation (&mod)[2], int ch, ChaosModulator& modulator, float amount, int n) noexcept
        {
            modulator.makeTerms();

            if (ch == 2)
                advance<2> (mod, modulator, n);
            else
                advance<1> (mod, modulator, n);

            for (int c = 0; c < ch; ++c)
                mod[c].finish (amount, n);
        }

        template <int numChannels>
        static void advance (Modulation (&mod)[2], ChaosModulator& modulator, int n) noexcept
        {
            ChaosChannelState state[numChannels];

            for (int c = 0; c < numChannels; ++c)
                state[c] = modulator.channels[c];

            for (int j = 0; j < n; ++j)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    modulator.advance (state[c]);
                    mod[c].arguments[j] = state[c].slowPhase;
                    mod[c].arguments[n + j] = state[c].fastPhase;
                    mod[c].arguments[2 * n + j] = ChaosModulator::asymmetryArgument (state[c].slowPhase);
                    mod[c].smoothed[j] = state[c].smoothedRandom;
                }
            }

            for (int c = 0; c < numChannels; ++c)
                modulator.channels[c] = state[c];
        }

        void finish (float amount, int n) noexcept
        {
            ClipperKernels::sinLikeC (arguments, sines, 3 * n);

            for (int j = 0; j < n; ++j)
            {
                const ChaosModulation m =
                    ChaosModulator::modulationFor (sines[j], sines[n + j], sines[2 * n + j], smoothed[j], amount);
                driveMultiplier[j] = m.driveMultiplier;
                asymmetryOffset[j] = m.asymmetryOffset;
                morphOffset[j] = m.morphOffset;
                quantiseAmount[j] = m.quantiseAmount;
            }
        }
    };

    // Distance from a rounding boundary of the quantiser (in sample units) within which a curve
    // value from the vector pass, which is within 1e-6 of the per-sample value, could round the
    // other way; such a sample is shaped again with the per-sample functions.
    static constexpr float quantiserGuard = 4e-6f;

    // The quantiser (y = round(y / q) q, halves away from zero) where its amount is above 0,
    // then the clamp to -1..1, as the per-sample form does after the curves.
    void quantiseAndClamp (float* y, const float* driven, const Modulation& m, int n, const ShapeSettings& s) noexcept
    {
        int recheck[run + 16];
        const int numRecheck = ClipperKernels::quantise (y, m.quantiseAmount, n, quantiserGuard, recheck);

        for (int i = 0; i < numRecheck; ++i)
        {
            const int j = recheck[i];
            const float amount = m.quantiseAmount[j];
            const float q = amount * amount * amount * 0.25f + 3.05e-5f;
            const float v = exactCurves (driven[j], m.asymmetryOffset[j], m.morphOffset[j], s);
            y[j] = std::clamp (std::round (v / q) * q, -1.0f, 1.0f);
        }
    }

    // The curves of one driven sample as the per-sample form evaluates them.
    float exactCurves (float d, float asymmetryOffset, float morphOffset, const ShapeSettings& s) const noexcept
    {
        return CharacterStage::shapeDriven (d, s.ceiling, asymmetryOffset, morphOffset, params,
                                            [&] (float u, float morph)
                                            { return morphSaturate (u, makeMorphPoint (morph), s.terms); });
    }
};
