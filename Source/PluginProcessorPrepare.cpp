/*
 * Sizes and clears the processing chain for a sample rate and block size, and works out the
 * latency reported to the host. prepareToPlay builds the oversamplers and buffers first, then
 * calls reset to clear the signal history, and updateLatency last. The latency figures pass
 * through atomics: makeOversamplers and prepareToPlay store them, oversamplerLatency and
 * updateLatency read them. reset allocates no buffers itself and leaves the gain smoothers as they
 * are.
 */
#include "PluginProcessor.h"

#include <cmath>

void MeraxtorAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentSampleRate.store (rate);
    maxBlockSize = juce::jmax (1, samplesPerBlock);

    makeOversamplers (maxBlockSize);

    characterStage.prepare (rate);

    punchMemory.sampleRate = rate;
    punchMemory.reset();

    targetSampleRate = rate;
    targetLevel = 0.0f;
    targetDriveOffset = 0.0f;
    restartRunningLearn();

    truePeakLimiter.prepare (rate, maxBlockSize);
    limiterDelaySamples.store ((int) truePeakLimiter.delaySamples);
    loudnessMeter.prepare (rate);

    dryBuffer.setSize (2, maxBlockSize);
    clipDiffBuffer.setSize (2, maxBlockSize);
    drivenBuffer.setSize (2, maxBlockSize);

    int longestLatency = 0;

    for (const auto& latency : oversamplerLatencies)
        longestLatency = juce::jmax (longestLatency, latency.load());

    // Sized for the slowest oversampler, not the selected one, so another factor still fits
    // without a new allocation. Blocks of 512 with a longest latency of 66 give 579 samples.
    const int lineLength = maxBlockSize + longestLatency + 1;

    if (dryDelayLine.getNumSamples() != lineLength || dryDelayLine.getNumChannels() != 2)
        dryDelayLine.setSize (2, lineLength);

    dryDelayWritePos = 0;

    // Ramp lengths in samples: at 44100 Hz, 882 for the short one and 22050 for the long one.
    const auto shortRamp = (int) std::floor (0.02 * rate);
    const auto longRamp = (int) std::floor (0.5 * rate);
    inputTrimSmoother.reset (shortRamp);
    outputGainSmoother.reset (shortRamp);
    driveSmoother.reset (shortRamp);
    mixSmoother.reset (shortRamp);
    autoGainSmoother.reset (longRamp);

    // Current and target values are set together, so playback starts at the parameter values
    // instead of gliding towards them.
    inputTrimSmoother.setCurrentAndTargetValue (readGain (inputTrim, Params::Defaults::inputTrim));
    outputGainSmoother.setCurrentAndTargetValue (readGain (outGain, Params::Defaults::outGain));
    driveSmoother.setCurrentAndTargetValue (readGain (clipDrive, Params::Defaults::clipDrive));
    mixSmoother.setCurrentAndTargetValue (readContinuous (clipMix, Params::Defaults::clipMix) * 0.01f);
    autoGainSmoother.setCurrentAndTargetValue (1.0f);

    reset();
    updateLatency();
}

void MeraxtorAudioProcessor::makeOversamplers (int samplesPerBlock)
{
    using Oversampler = juce::dsp::Oversampling<float>;

    // Slot k - 1 holds the 2^k oversampler, so slot 0 is 2x; the choice without oversampling has
    // no slot.
    for (size_t k = 1; k <= oversamplers.size(); ++k)
    {
        // k half-band stages (2^k times), maximum quality, fractional latency kept.
        auto oversampler =
            std::make_unique<Oversampler> ((size_t) 2, k, Oversampler::filterHalfBandFIREquiripple, true, false);
        oversampler->initProcessing ((size_t) samplesPerBlock);

        // Whole samples, halves to even (59.5 -> 60, 64.25 -> 64, 66.125 -> 66).
        const auto rounded = (int) std::nearbyint (oversampler->getLatencyInSamples());
        // The latency is read before this move, which leaves the local pointer null.
        oversamplers[k - 1] = std::move (oversampler);
        oversamplerLatencies[k - 1].store (rounded);
    }
}

void MeraxtorAudioProcessor::reset()
{
    characterStage.reset();
    punchMemory.reset();

    targetLevel = 0.0f;
    targetDriveOffset = 0.0f;
    restartRunningLearn();

    truePeakLimiter.reset();
    loudnessMeter.reset();

    // The slots are null until makeOversamplers has filled them, so a reset before the first
    // preparation skips them.
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    dryBuffer.clear();
    clipDiffBuffer.clear();
    drivenBuffer.clear();
    dryDelayLine.clear();
    dryDelayWritePos = 0;

    dryRms = 0.0f;
    wetRms = 0.0f;

    meterInL = -100.0f;
    meterInR = -100.0f;
    meterOutL = -100.0f;
    meterOutR = -100.0f;
    meterWaveIn = -100.0f;
    meterWaveOut = -100.0f;
    meterClipL = 0.0f;
    meterClipR = 0.0f;
    meterTruePeak = -100.0f;
}

int MeraxtorAudioProcessor::oversamplingIndex() const noexcept
{
    return readChoice (oversampling, Params::Defaults::oversampling, 4);
}

int MeraxtorAudioProcessor::oversamplerLatency (int index) const noexcept
{
    // Choice 0 adds no delay; choice 3 reads slot 2, and anything above 4 reads the last slot.
    if (index <= 0)
        return 0;

    // Stored by prepareToPlay next to the oversamplers it builds (0 before the first one), so the
    // timer never touches an oversampler that a preparation on another thread is replacing.
    return oversamplerLatencies[(size_t) juce::jmin (index, 4) - 1].load();
}

void MeraxtorAudioProcessor::updateLatency()
{
    const int latency = oversamplerLatency (oversamplingIndex()) + limiterDelaySamples.load();

    // exchange records the new total and returns the former one, so an unchanged latency ends here
    // without reaching the host.
    if (latency == lastReportedLatency.exchange (latency))
        return;

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}
