#pragma once

#include "DSP/CharacterStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

using DriveSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** The clipper's inner loop over one (possibly oversampled) block: one drive step per base-rate
    sample, the character stage per sample and channel, the stereo link, and the running maxima
    of each channel's gain reduction. Built by the audio path for each block. */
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
        const int f = std::max (factor, 1);
        const float k = linkAmount;

        if (numChannels >= 2)
        {
            float* left = channels[0];
            float* right = channels[1];

            for (int i = 0; i < numSamples; ++i)
            {
                if (i % f == 0)
                    params.drive = driveSmoother.getNextValue();

                float gr[2] = { 0.0f, 0.0f };
                float dL = 0.0f, dR = 0.0f;
                float yL = characterStage.processSample (0, left[i], params, gr[0], &dL);
                float yR = characterStage.processSample (1, right[i], params, gr[1], &dR);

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

                left[i] = yL;
                right[i] = yR;
                grMax[0] = std::max (grMax[0], gr[0]);
                grMax[1] = std::max (grMax[1], gr[1]);
            }
        }
        else if (numChannels == 1)
        {
            float* mono = channels[0];

            for (int i = 0; i < numSamples; ++i)
            {
                if (i % f == 0)
                    params.drive = driveSmoother.getNextValue();

                float gr = 0.0f;
                mono[i] = characterStage.processSample (0, mono[i], params, gr, nullptr);
                grMax[0] = std::max (grMax[0], gr);
            }
        }
    }
};
