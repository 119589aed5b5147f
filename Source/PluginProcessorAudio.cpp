/*
 * Runs the audio callback as one in-place chain: input trim, delayed dry copy, drive and clipping
 * (oversampled if selected), punch, dry/wet mix, gain compensation, output gain, monitors and a
 * final limiter. Blocks longer than the prepared size are cut up first, so processPiece can rely
 * on work buffers that are large enough. The dry path is delayed by the oversampler's latency,
 * which lines up the detector, the difference signal and the mix with the wet signal. The clip
 * meters feed back through runClipTarget into the drive of the next piece.
 */
#include "ClipperCore.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// Doubles per index step: 1 gives 2, 2 gives 4, 3 gives 8. Zero and negative indices give 1, so
// the shift count is never negative.
int MeraxtorAudioProcessor::oversamplingFactorForIndex (int index) noexcept
{
    return index <= 0 ? 1 : 1 << index;
}

// Finds the largest magnitude and converts it to decibels: 0.5 gives about -6.02 dB. Silence and
// an empty range return the -100 dB floor without reaching log10 (0).
float MeraxtorAudioProcessor::peakLevelDb (const float* samples, int numSamples) noexcept
{
    float m = 0.0f;

    for (int i = 0; i < numSamples; ++i)
        m = std::max (m, std::abs (samples[i])); // a NaN sample does not count

    return m > 0.0f ? std::max (20.0f * std::log10 (m), -100.0f) : -100.0f;
}

// One mean over all channels together, not an average of per-channel values. The sum is in double
// because many small squares added in float would lose precision. With no samples the divisor
// becomes 1 and the result is 0.
float MeraxtorAudioProcessor::bufferRms (const juce::AudioBuffer<float>& buffer,
                                         int numChannels,
                                         int numSamples) noexcept
{
    if (numChannels <= 0)
        return 0.0f;

    double sum = 0.0;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer (c);

        for (int i = 0; i < numSamples; ++i)
            sum += (double) x[i] * (double) x[i];
    }

    return (float) std::sqrt (sum / (double) std::max (numChannels * numSamples, 1));
}

namespace
{
// 10^(dB/20) in single precision; -100 dB or less is silence.
float gainForDb (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

float MeraxtorAudioProcessor::readGain (const std::atomic<float>* value, float defaultDb) const noexcept
{
    return gainForDb (readContinuous (value, defaultDb));
}

// Circular delay line that keeps its history between calls. The source is left unchanged; the
// delayed copy goes to the destination. With a line of zero length it becomes a plain copy.
void MeraxtorAudioProcessor::delayDryPath (const juce::AudioBuffer<float>& source,
                                           juce::AudioBuffer<float>& destination,
                                           int numChannels,
                                           int numSamples,
                                           int delaySamples) noexcept
{
    const int length = dryDelayLine.getNumSamples();

    if (length <= 0)
    {
        for (int c = 0; c < numChannels; ++c)
            destination.copyFrom (c, 0, source, c, 0, numSamples);

        return;
    }

    // The longest delay the line can give is length - 1: at a full length the read would land on
    // the sample just written.
    const int dd = juce::jlimit (0, length - 1, delaySamples);

    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = source.getReadPointer (c);
        float* out = destination.getWritePointer (c);
        float* line = dryDelayLine.getWritePointer (c);
        // Every channel starts from the same stored position; the member moves on once, after the
        // loop, or the second channel would be written one block further along.
        int w = dryDelayWritePos;

        for (int j = 0; j < numSamples; ++j)
        {
            // Written before it is read, so a delay of 0 returns the current sample.
            line[w] = in[j];
            const int r = w - dd;
            // Wraps a negative index to the end of the line: with length 8, w = 2 and a delay of
            // 5, r is -3 and slot 5 is read.
            out[j] = line[r < 0 ? r + length : r];

            if (++w == length)
                w = 0;
        }
    }

    dryDelayWritePos = (dryDelayWritePos + numSamples) % length;
}

void MeraxtorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    processAudio (buffer, false);
}

void MeraxtorAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    processAudio (buffer, true);
}

void MeraxtorAudioProcessor::processAudio (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();

    // Output channels without a matching input may hold leftover data from the host, so they are
    // silenced before anything reads them.
    for (int c = getTotalNumInputChannels(); c < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, n);

    // The chain handles mono or stereo; channels beyond the second are not processed.
    const int ch = juce::jmin (buffer.getNumChannels(), 2);

    if (n == 0 || ch == 0)
        return;

    // Never prepared (a host must prepare first): the work buffers are empty, the input passes.
    if (dryBuffer.getNumSamples() == 0)
        return;

    if (n <= maxBlockSize)
    {
        processPiece (buffer, hostBypassed);
        return;
    }

    // Longer than prepared: the whole chain runs on consecutive pieces that fit every buffer.
    // The piece refers to the caller's channels (at most two pointers, no allocation). The level
    // meters show the whole block, the loudest of its pieces, as one block would; the loudness
    // meters carry on from piece to piece by themselves.
    std::atomic<float>* const levelMeters[] = { &meterInL,   &meterInR,    &meterOutL,    &meterOutR,    &meterClipL,
                                                &meterClipR, &meterWaveIn, &meterWaveOut, &meterTruePeak };
    float loudest[std::size (levelMeters)] {};

    // With a prepared size of 512, a block of 1200 samples runs as 512, 512 and 176.
    for (int start = 0; start < n; start += maxBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), ch, start,
                                        juce::jmin (maxBlockSize, n - start));
        processPiece (piece, hostBypassed);

        for (size_t m = 0; m < std::size (levelMeters); ++m)
        {
            const float value = levelMeters[m]->load();
            // The first piece overwrites the initial 0 instead of being compared with it: most of
            // these meters are in decibels, where 0 would beat a real reading of -20.
            loudest[m] = start == 0 ? value : std::max (loudest[m], value);
        }
    }

    for (size_t m = 0; m < std::size (levelMeters); ++m)
        levelMeters[m]->store (loudest[m]);
}

// Expects at least one channel, at least one sample and no more than maxBlockSize samples;
// processAudio sees to all three. The buffer is overwritten stage by stage, so the order of the
// steps decides what each meter and copy captures.
void MeraxtorAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);

    meterInL = peakLevelDb (buffer.getReadPointer (0), n);
    meterInR = ch > 1 ? peakLevelDb (buffer.getReadPointer (1), n) : meterInL.load();

    // Block settings.
    const float ceiling = readGain (clipCeiling, Params::Defaults::clipCeiling);
    const float release = readContinuous (masterRelease, Params::Defaults::masterRelease);
    const float link = readContinuous (channelLink, Params::Defaults::channelLink) * 0.01f;
    const bool truePeakOn = readSwitch (truePeak, Params::Defaults::truePeak);
    const int index = oversamplingIndex();
    const int factor = oversamplingFactorForIndex (index);
    // Index 0 means no oversampling and has no object, so index 1 uses entry 0 of the list.
    auto* oversampler = index >= 1 ? oversamplers[(size_t) index - 1].get() : nullptr;
    const int latency = oversampler != nullptr ? oversamplerLatency (index) : 0;
    const double sampleRate = currentSampleRate.load (std::memory_order_relaxed);

    // The character stage runs inside the clipper at the raised rate: at 48000 Hz and factor 4 it
    // is told 192000 Hz.
    characterStage.setSampleRate (factor * sampleRate);

    if (hostBypassed || readSwitch (bypass, Params::Defaults::bypass))
    {
        processBypassed (buffer, ch, n, latency, release, link);
    }
    else
    {
        float* const* io = buffer.getArrayOfWritePointers();

        // Input trim.
        inputTrimSmoother.setTargetValue (readGain (inputTrim, Params::Defaults::inputTrim));

        for (int i = 0; i < n; ++i)
        {
            // Stepped once per sample, outside the channel loop: both channels get the same gain
            // and the ramp keeps its length in stereo.
            const float g = inputTrimSmoother.getNextValue();

            for (int c = 0; c < ch; ++c)
                io[c][i] *= g;
        }

        // Dry path, lined up with the oversampled wet path.
        delayDryPath (buffer, dryBuffer, ch, n, latency);

        // Must come before the drive target is set, since it updates targetDriveOffset, and before
        // the clipper runs, since it reads the clip meters that are overwritten further down.
        runClipTarget (n);

        // Drive: one value for the detector copy; the clipper core steps the smoother per sample.
        driveSmoother.setTargetValue (
            gainForDb (readContinuous (clipDrive, Params::Defaults::clipDrive) + targetDriveOffset));
        const float d = driveSmoother.getCurrentValue();

        for (int c = 0; c < ch; ++c)
        {
            // Copied from the delayed dry signal, not from the live buffer, so that it matches the
            // clipper's output in time.
            drivenBuffer.copyFrom (c, 0, dryBuffer, c, 0, n);
            drivenBuffer.applyGain (c, 0, n, d);
        }

        dryRms = bufferRms (dryBuffer, ch, n);
        meterWaveIn = std::max (peakLevelDb (drivenBuffer.getReadPointer (0), n),
                                ch > 1 ? peakLevelDb (drivenBuffer.getReadPointer (1), n) : -100.0f);

        // Clipper settings.
        const bool characterOn = readSwitch (charOn, Params::Defaults::charOn);
        CharacterParams params;
        params.ceiling = ceiling;
        // Unity here, because the drive reaches the core through driveSmoother; a second value
        // would apply it twice.
        params.drive = 1.0f;
        params.softness = readContinuous (clipSoftness, Params::Defaults::clipSoftness) * 0.01f;
        // With the character switch off, this and the next four settings are zero. Chaos has a
        // switch of its own and does not depend on it.
        params.morph = characterOn ? readContinuous (charMorph, Params::Defaults::charMorph) * 0.01f : 0.0f;
        params.color = characterOn ? readContinuous (charColor, Params::Defaults::charColor) * 0.01f : 0.0f;
        params.asymmetry = characterOn ? readContinuous (charAsymmetry, Params::Defaults::charAsymmetry) * 0.01f : 0.0f;
        params.harmonics = characterOn ? readContinuous (charHarmonics, Params::Defaults::charHarmonics) * 0.01f : 0.0f;
        params.bias = characterOn ? readContinuous (charBias, Params::Defaults::charBias) : 0.0f;
        params.chaos = readSwitch (chaosOn, Params::Defaults::chaosOn)
                           ? readContinuous (chaosAmount, Params::Defaults::chaosAmount) * 0.01f
                           : 0.0f;
        const float stereoLink = readContinuous (clipStereoLink, Params::Defaults::clipStereoLink) * 0.01f;
        float grMax[2] = { 0.0f, 0.0f };

        ClipperCore processClipperCore { params, driveSmoother, characterStage, stereoLink, grMax };
        const auto runClipper = [&] (float* const* channels, int numSamples, int rateFactor)
        {
            if (clipperReferenceForm)
                processClipperCore.processReference (channels, ch, numSamples, rateFactor);
            else
                processClipperCore (channels, ch, numSamples, rateFactor);
        };

        if (oversampler != nullptr)
        {
            // Refers to the io channels without copying, so processSamplesDown puts the clipped
            // result back in the main buffer.
            juce::dsp::AudioBlock<float> block (io, (size_t) ch, 0, (size_t) n);
            auto up = oversampler->processSamplesUp (block);
            float* upChannels[2] = { up.getChannelPointer (0), ch > 1 ? up.getChannelPointer (1) : nullptr };
            runClipper (upChannels, n * factor, factor);
            oversampler->processSamplesDown (block);
        }
        else
        {
            runClipper (io, n, 1);
        }

        meterClipL = grMax[0];
        meterClipR = ch > 1 ? grMax[1] : grMax[0];

        // What the clipper removed.
        for (int c = 0; c < ch; ++c)
        {
            // Driven minus clipped: a driven sample of 1.4 that leaves the clipper at 1.0 stores
            // 0.4. Taken before punch and mix change the buffer.
            clipDiffBuffer.copyFrom (c, 0, drivenBuffer, c, 0, n);
            clipDiffBuffer.addFrom (c, 0, buffer, c, 0, n, -1.0f);
        }

        // Punch, with the driven signal as detector input.
        const auto punch =
            punchMemory.makeSettings (readSwitch (punchOn, Params::Defaults::punchOn),
                                      readContinuous (punchAmount, Params::Defaults::punchAmount),
                                      readContinuous (punchSensitivity, Params::Defaults::punchSensitivity),
                                      readContinuous (punchAttack, Params::Defaults::punchAttack),
                                      readContinuous (punchRelease, Params::Defaults::punchRelease),
                                      readContinuous (punchFocus, Params::Defaults::punchFocus),
                                      readSwitch (punchMonitor, Params::Defaults::punchMonitor));
        punchMemory.process (drivenBuffer.getArrayOfReadPointers(), io, ch, n, punch);

        // Dry/wet mix.
        mixSmoother.setTargetValue (readContinuous (clipMix, Params::Defaults::clipMix) * 0.01f);

        // In mono both entries point at channel 0, so channel 1 is never requested.
        const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (ch > 1 ? 1 : 0) };

        for (int i = 0; i < n; ++i)
        {
            const float m = mixSmoother.getNextValue();

            // Linear crossfade: with m = 0.25, dry 0.8 and wet 0.4 the result is 0.7.
            for (int c = 0; c < ch; ++c)
                io[c][i] = (1.0f - m) * dry[c][i] + m * io[c][i];
        }

        // Automatic gain compensation: never louder than dry, at most -12 dB.
        wetRms = bufferRms (buffer, ch, n);
        // Unity remains the target when compensation is off, when the punch monitor is on, or when
        // either level is close to silence and the ratio would mean nothing.
        float autoTarget = 1.0f;

        if (readSwitch (autoGain, Params::Defaults::autoGain) && !punch.monitor && dryRms > 1e-6f && wetRms > 1e-6f)
        {
            // A dry level of 0.2 against a wet level of 0.4 gives a gain of 0.5. A wet signal
            // quieter than dry is not raised.
            autoTarget = juce::jlimit (0.25f, 1.0f, dryRms / wetRms);

            if (!std::isfinite (autoTarget)) // inf / inf: a non-finite block must not stick in the smoother
                autoTarget = 1.0f;
        }

        // Set on every pass, so switching compensation off glides back to unity instead of holding
        // the last gain.
        autoGainSmoother.setTargetValue (autoTarget);

        // Output gain.
        outputGainSmoother.setTargetValue (readGain (outGain, Params::Defaults::outGain));

        for (int i = 0; i < n; ++i)
        {
            const float g = outputGainSmoother.getNextValue() * autoGainSmoother.getNextValue();

            for (int c = 0; c < ch; ++c)
                io[c][i] *= g;
        }

        // Monitors, before the limiter so that they stay within the ceiling too.
        if (readSwitch (clipMonitor, Params::Defaults::clipMonitor))
        {
            // Replaces the output after the gain stages, so neither mix nor output gain affects
            // what is heard. This monitor takes precedence over delta.
            for (int c = 0; c < ch; ++c)
                buffer.copyFrom (c, 0, clipDiffBuffer, c, 0, n);
        }
        else if (readSwitch (delta, Params::Defaults::delta))
        {
            for (int c = 0; c < ch; ++c)
                buffer.addFrom (c, 0, dryBuffer, c, 0, n, -1.0f);
        }

        truePeakLimiter.process (buffer, ceiling, release, truePeakOn, link);
    }

    // Output meters.
    meterOutL = peakLevelDb (buffer.getReadPointer (0), n);
    meterOutR = ch > 1 ? peakLevelDb (buffer.getReadPointer (1), n) : meterOutL.load();
    meterWaveOut = std::max (meterOutL.load(), meterOutR.load());

    // Read and then cleared for each piece, so an old peak cannot hold the meter up; processAudio
    // picks the loudest across pieces.
    const float peak = truePeakLimiter.blockPeak;
    meterTruePeak = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
    truePeakLimiter.blockPeak = 0.0f;

    loudnessMeter.process (buffer);
    meterLufsI = loudnessMeter.getIntegratedLoudness();
    meterLufsS = loudnessMeter.getShortTermLoudness();
}

void MeraxtorAudioProcessor::processBypassed (
    juce::AudioBuffer<float>& buffer, int ch, int n, int latency, float release, float link)
{
    // The untrimmed input through the dry delay line and the limiter's look-ahead only: delayed by
    // exactly the reported latency.
    delayDryPath (buffer, dryBuffer, ch, n, latency);

    for (int c = 0; c < ch; ++c)
        buffer.copyFrom (c, 0, dryBuffer, c, 0, n);

    // A ceiling of 1000000 is 120 dB above full scale, out of reach for ordinary signals, so the
    // limiter contributes its delay without reducing the level.
    truePeakLimiter.process (buffer, 1000000.0f, release, false, link);

    // The smoothers do not step during bypass. Jumping them to the present settings avoids a ramp
    // from outdated values when processing resumes.
    inputTrimSmoother.setCurrentAndTargetValue (readGain (inputTrim, Params::Defaults::inputTrim));
    outputGainSmoother.setCurrentAndTargetValue (readGain (outGain, Params::Defaults::outGain));
    driveSmoother.setCurrentAndTargetValue (readGain (clipDrive, Params::Defaults::clipDrive));
    autoGainSmoother.setCurrentAndTargetValue (1.0f);

    // Also read by runClipTarget, which then sees no reduction on the first piece after bypass.
    meterClipL = 0.0f;
    meterClipR = 0.0f;
    meterWaveIn = std::max (meterInL.load(), meterInR.load());
}

// Follows the clipper's gain reduction, feeds a running learn measurement and steers
// targetDriveOffset, which processPiece adds to the drive in decibels. It is not called during
// bypass, so all three pause there.
void MeraxtorAudioProcessor::runClipTarget (int numSamples) noexcept
{
    // The previous block's gain-reduction maxima. A non-finite value (from a non-finite input
    // sample) counts as no reduction, so it cannot stay in the smoothed level for good.
    float level = std::max (meterClipL.load(), meterClipR.load());

    if (!std::isfinite (level))
        level = 0.0f;

    const auto dt = (float) ((double) numSamples / targetSampleRate);
    // One-pole average with a time constant of about one second: at dt = 0.01, a level of 6 moves
    // an average of 2 to 2.04. The limit of 1 prevents overshoot on pieces longer than a second.
    targetLevel += (level - targetLevel) * juce::jlimit (0.0f, 1.0f, dt);

    // Learn accumulation: never moves the count away from -1; a lost race gives the block up.
    int count = learnCount.load();

    if (count >= 0 && learnCount.compare_exchange_strong (count, count + 1))
    {
        double sum = learnSum.load();

        // A failed exchange reloads sum, so the addition is repeated on the fresh value and no
        // other write is lost.
        while (!learnSum.compare_exchange_weak (sum, sum + (double) level))
        {
        }
    }

    if (readSwitch (targetOn, Params::Defaults::targetOn))
    {
        // Positive when there is too little reduction, which raises the drive.
        const float error = readContinuous (targetAmount, Params::Defaults::targetAmount) - targetLevel;

        // Within a quarter of a decibel the offset rests, so the drive does not keep hunting
        // around the target.
        if (std::abs (error) > 0.25f)
        {
            const float speed =
                juce::jlimit (0.0f, 1.0f, readContinuous (targetSpeed, Params::Defaults::targetSpeed) * 0.01f);
            // From 0.5 dB per second at speed 0 to 6 at full speed. At half speed that is 3.25, or
            // 0.0325 dB for dt = 0.01. Scaling by dt keeps the rate independent of the block size.
            const float step = (0.5f + 5.5f * speed) * dt;
            targetDriveOffset += juce::jlimit (-step, step, error);
        }

        // Kept at zero or above so that the limits of the next line stay in order.
        const float maxDrive = std::max (readContinuous (targetMaxDrive, Params::Defaults::targetMaxDrive), 0.0f);
        targetDriveOffset = juce::jlimit (0.0f, maxDrive, targetDriveOffset);
    }
    else
    {
        // Fades the offset out at 6 dB per second. Once less than a step remains, the offset is
        // subtracted from itself and lands exactly on zero.
        targetDriveOffset -= juce::jlimit (-6.0f * dt, 6.0f * dt, targetDriveOffset);
    }
}
