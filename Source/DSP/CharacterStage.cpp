#include "CharacterStage.h"

#include "ClipperKernels.h"
#include "OnePole.h"

void CharacterStage::prepare (double sampleRate) noexcept
{
    chaosModulator.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    chaosModulator.reset();
    ClipperKernels::chooseTarget();
    lastSampleRate = 0.0;
    setSampleRate (sampleRate);
    reset();
}

void CharacterStage::setSampleRate (double rate) noexcept
{
    const double r = rate > 0.0 ? rate : 44100.0; // NaN counts as not positive

    if (r == lastSampleRate)
        return;

    lastSampleRate = r;
    dcCoefficient = onePoleCoefficient (5.0f, r);
    chaosModulator.sampleRate = r;
}

void CharacterStage::reset() noexcept
{
    dcState[0] = 0.0f;
    dcState[1] = 0.0f;
    chaosModulator.reset();
}

float clipGainForLevel (float level, const CharacterParams& params) noexcept
{
    if (level <= 1e-6f)
        return 1.0f;

    const float t = params.ceiling > 1e-6f ? params.ceiling : 1e-6f;
    const float y = harmonicsShaper (morphSaturate (level / t, std::clamp (params.morph, 0.0f, 1.0f), params.softness),
                                     params.harmonics);
    const float g = t * std::clamp (y, 0.0f, 1.0f) / level;
    // ClipperCore divides by this gain, so it must not reach 0, even where the fold curve turns
    // negative and y is clamped to 0.
    return std::clamp (g, 1e-4f, 1.0f);
}

bool CharacterStage::processRun (float* const* channels,
                                 int numChannels,
                                 int numSamples,
                                 const float* drive,
                                 const StageSettings& settings,
                                 float chaosAmount,
                                 StageRun& run) noexcept
{
    const int n = numSamples;
    const int ch = std::clamp (numChannels, 1, 2);
    const bool chaos = chaosAmount > 0.0f;
    const ChaosChannelState before[2] = { chaosModulator.channels[0], chaosModulator.channels[1] };
    ChaosRun modulation[2];
    bool inRange = true;

    // The chaos modulation, then the drive and the curves.
    if (chaos)
        chaosModulator.processRun (modulation, ch, chaosAmount, n);

    for (int c = 0; c < ch && inRange; ++c)
    {
        if (chaos)
        {
            const ClipperKernels::ChaosShaping shaping { modulation[c].driveMultiplier, modulation[c].asymmetryOffset,
                                                         modulation[c].morphOffset };
            inRange = ClipperKernels::shapeModulated (channels[c], drive, shaping, run.driven[c], run.curveOutput[c], n,
                                                      settings, run.curveInputPeak[c]);

            if (inRange)
                quantiseRun (run.curveOutput[c], run.driven[c], modulation[c], n, settings);
        }
        else
        {
            inRange = ClipperKernels::shape (channels[c], drive, run.driven[c], run.curveOutput[c], n, settings,
                                             run.curveInputPeak[c]);
        }
    }

    // The fallback: a run with a sample beyond the vector curves' range (or not finite) through
    // the per-sample form, from the state before the run.
    if (!inRange)
    {
        chaosModulator.channels[0] = before[0];
        chaosModulator.channels[1] = before[1];

        for (int c = 0; c < ch; ++c)
            run.curveInputPeak[c] = 0.0f;

        for (int j = 0; j < n; ++j)
            for (int c = 0; c < ch; ++c)
            {
                CurveLevels levels;
                channels[c][j] = step (c, channels[c][j], settings, drive[j], chaosAmount, run.driven[c][j], levels);
                run.curveOutput[c][j] = levels.output;
                run.curveInputPeak[c] = std::max (run.curveInputPeak[c], std::abs (levels.input));
            }

        return false;
    }

    // 5 Hz DC tracker, s <- s + (y - s) c, in sample order. Every curve output is finite here, so
    // the state always takes the new value.
    const float coefficient = dcCoefficient;
    float dc[2][vectorRunLength];

    if (ch == 2)
    {
        float left = dcState[0], right = dcState[1];

        for (int j = 0; j < n; ++j)
        {
            left = left + (run.curveOutput[0][j] - left) * coefficient;
            right = right + (run.curveOutput[1][j] - right) * coefficient;
            dc[0][j] = left;
            dc[1][j] = right;
        }

        dcState[0] = left;
        dcState[1] = right;
    }
    else
    {
        float mono = dcState[0];

        for (int j = 0; j < n; ++j)
        {
            mono = mono + (run.curveOutput[0][j] - mono) * coefficient;
            dc[0][j] = mono;
        }

        dcState[0] = mono;
    }

    for (int c = 0; c < ch; ++c)
        ClipperKernels::finish (run.curveOutput[c], dc[c], channels[c], n, settings.ceiling);

    return true;
}

// Distance from a rounding boundary of the quantiser (in sample units) within which a curve value
// from the vector pass, which is within 1e-6 of the per-sample value, could round the other way;
// such a sample is shaped again with the per-sample functions.
static constexpr float quantiserGuard = 4e-6f;

void CharacterStage::quantiseRun (float* curveOutput,
                                  const float* driven,
                                  const ChaosRun& chaos,
                                  int numSamples,
                                  const StageSettings& settings) noexcept
{
    int recheck[vectorRunLength + 16];
    const int numRecheck =
        ClipperKernels::quantise (curveOutput, chaos.quantiseAmount, numSamples, quantiserGuard, recheck);

    for (int i = 0; i < numRecheck; ++i)
    {
        const int j = recheck[i];
        const float q = quantiserStep (chaos.quantiseAmount[j]);
        const float y = shapeDriven (driven[j], chaos.asymmetryOffset[j], chaos.morphOffset[j], settings);
        curveOutput[j] = std::clamp (std::round (y / q) * q, -1.0f, 1.0f);
    }
}
