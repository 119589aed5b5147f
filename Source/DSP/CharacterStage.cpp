#include "CharacterStage.h"

#include "ClipperKernels.h"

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
    return std::clamp (g, 1e-4f, 1.0f);
}
