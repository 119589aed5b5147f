/*
 * Sets up the processor's parameters, turns raw parameter values into usable settings and runs the
 * periodic work of the message thread. The constructor looks up every parameter once, and the
 * audio code then reads the cached atomics through the three read functions, which guard against
 * missing and non-finite values. The timer starts last and stops first, so that a tick meets a
 * fully built object.
 */
#include "PluginProcessor.h"

#include <cmath>
#include <utility>

MeraxtorAudioProcessor::MeraxtorAudioProcessor() :
    juce::AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    parameters (*this, nullptr, juce::Identifier ("Meraxtor"), createParameterLayout())
{
    cacheParameterPointers();

    storeAbSlot (0);
    storeAbSlot (1);

    // A tick every 40 ms makes 25 per second, so a drive learn of 100 ticks takes about four
    // seconds.
    startTimer (40);
}

MeraxtorAudioProcessor::~MeraxtorAudioProcessor()
{
    stopTimer();
    // A pending completion is dropped here without being called, unlike in cancelLearn(), which
    // reports -1.
    learnCallback = nullptr;
}

// Gives nullptr for an id that is not in the layout; the read functions then answer with their
// default.
std::atomic<float>* MeraxtorAudioProcessor::rawParameter (const juce::String& id) const
{
    return parameters.getRawParameterValue (id);
}

void MeraxtorAudioProcessor::cacheParameterPointers()
{
    // The atomics belong to the parameter tree and live as long as it does, so the audio thread
    // needs no lookup by name.
    clipDrive = rawParameter (Params::clipDrive);
    clipCeiling = rawParameter (Params::clipCeiling);
    clipSoftness = rawParameter (Params::clipSoftness);
    clipStereoLink = rawParameter (Params::clipStereoLink);
    clipMix = rawParameter (Params::clipMix);
    targetOn = rawParameter (Params::targetOn);
    targetAmount = rawParameter (Params::targetAmount);
    targetSpeed = rawParameter (Params::targetSpeed);
    targetMaxDrive = rawParameter (Params::targetMaxDrive);
    charOn = rawParameter (Params::charOn);
    charMorph = rawParameter (Params::charMorph);
    charColor = rawParameter (Params::charColor);
    charAsymmetry = rawParameter (Params::charAsymmetry);
    charHarmonics = rawParameter (Params::charHarmonics);
    charBias = rawParameter (Params::charBias);
    punchOn = rawParameter (Params::punchOn);
    punchAmount = rawParameter (Params::punchAmount);
    punchSensitivity = rawParameter (Params::punchSensitivity);
    punchAttack = rawParameter (Params::punchAttack);
    punchRelease = rawParameter (Params::punchRelease);
    punchFocus = rawParameter (Params::punchFocus);
    punchMonitor = rawParameter (Params::punchMonitor);
    oversampling = rawParameter (Params::oversampling);
    truePeak = rawParameter (Params::truePeak);
    autoGain = rawParameter (Params::autoGain);
    inputTrim = rawParameter (Params::inputTrim);
    outGain = rawParameter (Params::outGain);
    masterRelease = rawParameter (Params::masterRelease);
    channelLink = rawParameter (Params::channelLink);
    chaosOn = rawParameter (Params::chaosOn);
    chaosAmount = rawParameter (Params::chaosAmount);
    clipMonitor = rawParameter (Params::clipMonitor);
    delta = rawParameter (Params::delta);
    bypass = rawParameter (Params::bypass);
}

float MeraxtorAudioProcessor::readContinuous (const std::atomic<float>* value, float defaultValue) noexcept
{
    if (value == nullptr)
        return defaultValue;

    const auto v = value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : defaultValue;
}

bool MeraxtorAudioProcessor::readSwitch (const std::atomic<float>* value, bool defaultValue) noexcept
{
    if (value == nullptr)
        return defaultValue;

    return value->load (std::memory_order_relaxed) > 0.5f;
}

int MeraxtorAudioProcessor::readChoice (const std::atomic<float>* value, int defaultIndex, int maxIndex) noexcept
{
    // Truncate and clamp in floating point first, so that no out-of-range float is converted to int.
    const auto v = std::trunc (readContinuous (value, (float) defaultIndex));
    // With maxIndex 4, a value of 2.9 gives 2, -0.5 gives 0 and 1e20 gives 4. The default index
    // passes through the same clamp.
    return (int) juce::jlimit (0.0f, (float) maxIndex, v);
}

bool MeraxtorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Input and output must match, so mono to mono and stereo to stereo are accepted, but mono to
    // stereo is not.
    return layouts.getMainInputChannelSet() == output;
}

// prepareToPlay, reset and the latency report: PluginProcessorPrepare.cpp.
// processBlock and the clipper: PluginProcessorAudio.cpp. Drive learn: PluginProcessorLearn.cpp.

void MeraxtorAudioProcessor::timerCallback()
{
    // The exchange clears the flag before the call, so the deferred check starts on one tick only.
    if (std::exchange (updateCheckOnFirstTick, false))
        startUpdateCheck();

    updateLatency();
    advanceLearn();
}
