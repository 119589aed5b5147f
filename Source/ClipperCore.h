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
    runs, tested against it: per run of samples the drive steps, the stage's run form
    (CharacterStage::processRun), the link (ClipperKernels::link, or the per-sample link after a
    run the stage took through its per-sample form) and the run's peaks. Both forms take the same
    peaks (a maximum is exact), so both give the same reading for the same output. */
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
        const StageSettings settings = makeStageSettings (params);
        const float k = linkAmount;
        BlockPeaks peaks;
        float drive[vectorRunLength];
        StageRun run;

        for (int start = 0; start < numSamples; start += vectorRunLength)
        {
            const int n = std::min (vectorRunLength, numSamples - start);
            fillDrive (drive, start, n, f);
            float* runChannels[2] = { channels[0] + start, ch == 2 ? channels[1] + start : nullptr };
            const bool vectorRun = characterStage.processRun (runChannels, ch, n, drive, settings, params.chaos, run);

            if (ch == 2 && k > 0.0f)
            {
                if (vectorRun)
                    ClipperKernels::link (run.driven[0], run.driven[1], runChannels[0], runChannels[1],
                                          run.curveOutput[0], run.curveOutput[1], n, settings, k);
                else
                    for (int j = 0; j < n; ++j)
                        linkSample (run.driven[0][j], run.driven[1][j], runChannels[0][j], runChannels[1][j],
                                    run.curveOutput[0][j], run.curveOutput[1][j]);
            }

            for (int c = 0; c < ch; ++c)
            {
                peaks.input[c] = std::max (peaks.input[c], run.curveInputPeak[c]);
                peaks.output[c] = std::max (peaks.output[c], ClipperKernels::largestMagnitude (run.curveOutput[c], n));
            }
        }

        peaks.raise (grMax, ch, settings.ceiling);
    }

    /** The per-sample form: the character stage on each sample, the link per stereo sample. */
    void processReference (float* const* channels, int numChannels, int numSamples, int factor) noexcept
    {
        const int f = std::max (factor, 1);
        BlockPeaks peaks;

        for (int i = 0; i < numSamples; ++i)
        {
            if (i % f == 0)
                params.drive = driveSmoother.getNextValue();

            if (numChannels >= 2)
            {
                float dL = 0.0f, dR = 0.0f;
                CurveLevels cL, cR;
                channels[0][i] = characterStage.processSample (0, channels[0][i], params, dL, cL);
                channels[1][i] = characterStage.processSample (1, channels[1][i], params, dR, cR);

                if (linkAmount > 0.0f)
                    linkSample (dL, dR, channels[0][i], channels[1][i], cL.output, cR.output);

                peaks.add (0, cL.input, cL.output);
                peaks.add (1, cR.input, cR.output);
            }
            else if (numChannels == 1)
            {
                float d = 0.0f;
                CurveLevels levels;
                channels[0][i] = characterStage.processSample (0, channels[0][i], params, d, levels);
                peaks.add (0, levels.input, levels.output);
            }
        }

        peaks.raise (grMax, numChannels >= 2 ? 2 : 1, makeStageSettings (params).ceiling);
    }

private:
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

        void raise (float (&reductionDb)[2], int numChannels, float ceiling) const noexcept
        {
            for (int c = 0; c < numChannels; ++c)
                reductionDb[c] = std::max (reductionDb[c], clipReductionDb (ceiling * input[c], ceiling * output[c]));
        }
    };

    // The stereo link of one stereo sample: each channel gets, in proportion k, the curve gain of
    // the louder driven level; its output and its curve output are scaled by its factor. The
    // louder channel's own gain is gm itself: two curve evaluations, not three.
    void linkSample (float drivenLeft,
                     float drivenRight,
                     float& left,
                     float& right,
                     float& curveLeft,
                     float& curveRight) const noexcept
    {
        const float k = linkAmount;
        const float aL = std::abs (drivenLeft);
        const float aR = std::abs (drivenRight);
        const float aMax = std::max (aL, aR);
        const float gm = clipGainForLevel (aMax, params);
        const float gL = aL == aMax ? gm : clipGainForLevel (aL, params);
        const float gR = aR == aMax ? gm : clipGainForLevel (aR, params);
        const float fL = std::clamp ((gm / gL - 1.0f) * k + 1.0f, 0.0f, 1.0f);
        const float fR = std::clamp ((gm / gR - 1.0f) * k + 1.0f, 0.0f, 1.0f);
        left *= fL;
        right *= fR;
        curveLeft *= fL;
        curveRight *= fR;
    }

    // The drive of each sample of a run: one smoother step where the sample index is a multiple
    // of the factor.
    void fillDrive (float* drive, int start, int numSamples, int factor) noexcept
    {
        int phase = start % factor;

        for (int j = 0; j < numSamples; ++j)
        {
            if (phase == 0)
                params.drive = driveSmoother.getNextValue();

            drive[j] = params.drive;

            if (++phase == factor)
                phase = 0;
        }
    }
};
