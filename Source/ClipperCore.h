#pragma once

#include "DSP/CharacterStage.h"
#include "DSP/ClipperKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

using DriveSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** The clipper's inner loop over one (possibly oversampled) block: one drive step per base-rate
    sample, the character stage per sample and channel, the stereo link, and the running maxima
    of each channel's gain reduction. Built by the audio path for each block.

    processReference is the plain per-sample form; operator() is the fast form the audio path
    runs, tested against it: without chaos it works in vector passes over short runs of samples
    (ClipperKernels; the DC tracker stays one serial loop), with chaos it is the per-sample form
    with the curve terms made once per block. Both take the gain-reduction maximum as a ratio and
    convert it to dB once per block. */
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

        if (params.chaos > 0.0f)
            processPrepared (channels, ch, numSamples, f);
        else
            processVector (channels, ch, numSamples, f);
    }

    /** The per-sample form: the character stage on each sample, the link per stereo sample. */
    void processReference (float* const* channels, int numChannels, int numSamples, int factor) noexcept
    {
        const int f = std::max (factor, 1);

        if (numChannels >= 2)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (i % f == 0)
                    params.drive = driveSmoother.getNextValue();

                referenceStereoSample (channels[0][i], channels[1][i]);
            }
        }
        else if (numChannels == 1)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (i % f == 0)
                    params.drive = driveSmoother.getNextValue();

                referenceMonoSample (channels[0][i]);
            }
        }
    }

private:
    static constexpr int run = 128; // samples per vector pass

    void referenceStereoSample (float& left, float& right) noexcept
    {
        const float k = linkAmount;
        float gr[2] = { 0.0f, 0.0f };
        float dL = 0.0f, dR = 0.0f;
        float yL = characterStage.processSample (0, left, params, gr[0], &dL);
        float yR = characterStage.processSample (1, right, params, gr[1], &dR);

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
        }

        left = yL;
        right = yR;
        grMax[0] = std::max (grMax[0], gr[0]);
        grMax[1] = std::max (grMax[1], gr[1]);
    }

    void referenceMonoSample (float& x) noexcept
    {
        float gr = 0.0f;
        x = characterStage.processSample (0, x, params, gr, nullptr);
        grMax[0] = std::max (grMax[0], gr);
    }

    // The drive of each sample of a run: one smoother step where i is a multiple of f.
    void fillDrive (float* drive, int start, int n, int f) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            if ((start + j) % f == 0)
                params.drive = driveSmoother.getNextValue();

            drive[j] = params.drive;
        }
    }

    void finishGainReduction (const float (&largestRatio)[2], int ch) noexcept
    {
        for (int c = 0; c < ch; ++c)
            grMax[c] = std::max (grMax[c], gainReductionForRatio (largestRatio[c]));
    }

    // Chaos on: the modulation moves the morph point and the asymmetry per sample, so the
    // per-sample form runs, with the softness terms of the block.
    void processPrepared (float* const* channels, int ch, int numSamples, int f) noexcept
    {
        const CurveTerms terms = makeCurveTerms (params.softness);
        const MorphPoint point = makeMorphPoint (params.morph);
        const float k = linkAmount;
        float largest[2] = { 0.0f, 0.0f };
        auto& stage = characterStage;

        for (int i = 0; i < numSamples; ++i)
        {
            if (i % f == 0)
                params.drive = driveSmoother.getNextValue();

            if (ch == 2)
            {
                float rL = 0.0f, rR = 0.0f, dL = 0.0f, dR = 0.0f;
                float yL = stage.processSamplePrepared (0, channels[0][i], params, terms, rL, &dL);
                float yR = stage.processSamplePrepared (1, channels[1][i], params, terms, rR, &dR);

                if (k > 0.0f)
                {
                    const float aL = std::abs (dL);
                    const float aR = std::abs (dR);
                    const float aMax = std::max (aL, aR);
                    const float gm = clipGainForLevel (aMax, params, terms, point);
                    const float gL = aL == aMax ? gm : clipGainForLevel (aL, params, terms, point);
                    const float gR = aR == aMax ? gm : clipGainForLevel (aR, params, terms, point);
                    yL *= std::clamp ((gm / gL - 1.0f) * k + 1.0f, 0.0f, 1.0f);
                    yR *= std::clamp ((gm / gR - 1.0f) * k + 1.0f, 0.0f, 1.0f);
                }

                channels[0][i] = yL;
                channels[1][i] = yR;
                largest[0] = std::max (largest[0], rL);
                largest[1] = std::max (largest[1], rR);
            }
            else
            {
                float r = 0.0f;
                channels[0][i] = stage.processSamplePrepared (0, channels[0][i], params, terms, r, nullptr);
                largest[0] = std::max (largest[0], r);
            }
        }

        finishGainReduction (largest, ch);
    }

    // Chaos off: per run of samples, the drive and the curves as vector passes, the DC tracker
    // as one serial loop for both channels, then the output, the gain-reduction ratio and the
    // link as vector passes. A run with a non-finite or very large sample goes through the
    // per-sample form instead, which leaves the same state behind.
    void processVector (float* const* channels, int ch, int numSamples, int f) noexcept
    {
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
        float largest[2] = { 0.0f, 0.0f };

        float drive[run], driven[2][run], shaped[2][run], dc[2][run];

        for (int start = 0; start < numSamples; start += run)
        {
            const int n = std::min (run, numSamples - start);
            fillDrive (drive, start, n, f);

            bool fast = true;

            for (int i = 0; i < ch && fast; ++i)
                fast = ClipperKernels::shape (channels[i] + start, drive, driven[i], shaped[i], n, s);

            if (!fast)
            {
                for (int j = 0; j < n; ++j)
                {
                    params.drive = drive[j];

                    if (ch == 2)
                        referenceStereoSample (channels[0][start + j], channels[1][start + j]);
                    else
                        referenceMonoSample (channels[0][start + j]);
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
                largest[i] = std::max (largest[i], ClipperKernels::finish (shaped[i], dc[i], driven[i],
                                                                           channels[i] + start, n, s.ceiling));

            if (ch == 2 && k > 0.0f)
                ClipperKernels::link (driven[0], driven[1], channels[0] + start, channels[1] + start, n, s, k);
        }

        finishGainReduction (largest, ch);
    }
};
