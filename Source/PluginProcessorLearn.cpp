#include "PluginProcessor.h"

void MeraxtorAudioProcessor::startLearn (std::function<void (float)> completion)
{
    cancelLearn();

    learnSum.store (0.0);
    learnCount.store (0);
    learnCallback = std::move (completion);
    learnTicksLeft = 100;
}

void MeraxtorAudioProcessor::cancelLearn()
{
    auto pending = std::move (learnCallback);
    learnCallback = nullptr;

    if (pending)
        pending (-1.0f);

    learnTicksLeft = 0;
    learnCount.store (-1);
}

void MeraxtorAudioProcessor::restartRunningLearn() noexcept
{
    // A running measurement starts again from zero; an idle one (-1) stays idle.
    int count = learnCount.load();

    while (count >= 0 && !learnCount.compare_exchange_weak (count, 0))
    {
    }

    if (count >= 0)
        learnSum.store (0.0);
}

void MeraxtorAudioProcessor::advanceLearn()
{
    if (!learnCallback)
        return;

    if (--learnTicksLeft >= 1)
        return;

    // The proposal moves the present drive by the missing gain reduction:
    // clipDrive + (target - measured average), within 0..24 dB.
    float result = -1.0f;
    const int count = learnCount.load();

    if (count > 0)
    {
        const auto average = (float) (learnSum.load() / (double) count);
        const float wanted = readContinuous (targetAmount, Params::Defaults::targetAmount);
        const float drive = readContinuous (clipDrive, Params::Defaults::clipDrive);
        result = juce::jlimit (0.0f, 24.0f, drive + (wanted - average));
    }

    auto completion = std::move (learnCallback);
    learnCallback = nullptr;
    learnCount.store (-1);

    // Taken out before the call, so the completion may start a new measurement.
    completion (result);
}
