#pragma once

#include "DSP/CharacterStage.h"
#include "DSP/LoudnessMeter.h"
#include "DSP/ParameterLayout.h"
#include "DSP/Params.h"
#include "DSP/PunchMemory.h"
#include "DSP/TruePeakLimiter.h"
#include "PresetManager.h"
#include "UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class MeraxtorAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    MeraxtorAudioProcessor();
    ~MeraxtorAudioProcessor() override;

    const juce::String getName() const override { return "Meraxtor"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A host's own bypass (a wrapper's bypass control) runs the path of the `bypass` parameter, so
    // the bypassed audio keeps the reported latency.
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // VST3 hosts list the one program by its name, and an unnamed program is a conformance fault.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Comparison slots A (0) and B (1). setAbSlot clamps its argument; getAbSlot gives a copy.
    void setAbSlot (int slot);
    int getCurrentAbSlot() const;
    juce::ValueTree getAbSlot (int slot) const;

    // Presets, performed by the preset manager under the state lock.
    bool saveUserPreset (const juce::String& name);
    bool loadPresetByName (const juce::String& name);
    bool deleteUserPreset (const juce::String& name);
    juce::Array<PresetListEntry> listPresetNames() const;
    juce::String getCurrentPresetName() const;

    // Update check: starts one when checks are allowed and none is running. The overload asks
    // another server (tests run their own on loopback).
    using UpdateCheck = ::UpdateCheck;
    void startUpdateCheck();
    void startUpdateCheck (const juce::String& url, const FetchOptions& options = {});
    juce::String getLatestVersion() const;
    const std::shared_ptr<UpdateCheck>& getUpdateRecord() const noexcept { return updateRecord; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The raw-value reading rule: a missing or non-finite value reads as the default, a switch is on
    // above 0.5 (so NaN reads as off), a choice index is truncated toward zero and clamped.
    static float readContinuous (const std::atomic<float>* value, float defaultValue) noexcept;
    static bool readSwitch (const std::atomic<float>* value, bool defaultValue) noexcept;
    static int readChoice (const std::atomic<float>* value, int defaultIndex, int maxIndex) noexcept;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

    // Runs one tick of the 40 ms message-thread timer; public so tests can drive it directly.
    void runTimerTick() { timerCallback(); }

    // Drive learn (message thread): averages the clipper's gain reduction over 100 timer ticks and
    // calls the completion once with the proposed drive in dB (0..24), or with -1 for no proposal.
    // startLearn first cancels a running measurement; cancelLearn calls a pending completion with -1.
    void startLearn (std::function<void (float)> completion);
    void cancelLearn();

    // The prepared sample rate; safe to read from any thread.
    double getCurrentSampleRate() const noexcept { return currentSampleRate.load(); }

    // 1 for index 0 or less, else 2^index.
    static int oversamplingFactorForIndex (int index) noexcept;
    static float peakLevelDb (const float* samples, int numSamples) noexcept;
    static float bufferRms (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    friend struct MeraxtorProcessorProbe; // white-box access for the processor's unit tests

    void timerCallback() override;
    void cacheParameterPointers();
    void storeAbSlot (int slot);
    void loadAbSlot (int slot);
    std::atomic<float>* rawParameter (const juce::String& id) const;

    // Preparation and latency.
    void makeOversamplers (int samplesPerBlock);
    void updateLatency();
    int oversamplerLatency (int index) const noexcept;
    int oversamplingIndex() const noexcept;

    // Audio path.
    void processAudio (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    void processPiece (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    void processBypassed (juce::AudioBuffer<float>& buffer, int ch, int n, int latency, float release, float link);
    void delayDryPath (const juce::AudioBuffer<float>& source,
                       juce::AudioBuffer<float>& destination,
                       int numChannels,
                       int numSamples,
                       int delaySamples) noexcept;
    void runClipTarget (int numSamples) noexcept;
    float readGain (const std::atomic<float>* value, float defaultDb) const noexcept;

    // Learn: the countdown and delivery steps of the timer.
    void advanceLearn();
    void restartRunningLearn() noexcept;

public:
    juce::AudioProcessorValueTreeState parameters;

private:
    PresetManager presetManager { parameters };

public:
    std::atomic<float> meterInL { -100.0f }, meterInR { -100.0f };
    std::atomic<float> meterOutL { -100.0f }, meterOutR { -100.0f };
    std::atomic<float> meterClipL { 0.0f }, meterClipR { 0.0f };
    std::atomic<float> meterWaveIn { -100.0f }, meterWaveOut { -100.0f }, meterTruePeak { -100.0f };
    std::atomic<float> meterLufsI { -200.0f }, meterLufsS { -200.0f };

private:
    // Raw-value cache: the parameter tree's plain values, looked up once in the constructor.
    std::atomic<float>* clipDrive = nullptr;
    std::atomic<float>* clipCeiling = nullptr;
    std::atomic<float>* clipSoftness = nullptr;
    std::atomic<float>* clipStereoLink = nullptr;
    std::atomic<float>* clipMix = nullptr;
    std::atomic<float>* targetOn = nullptr;
    std::atomic<float>* targetAmount = nullptr;
    std::atomic<float>* targetSpeed = nullptr;
    std::atomic<float>* targetMaxDrive = nullptr;
    std::atomic<float>* charOn = nullptr;
    std::atomic<float>* charMorph = nullptr;
    std::atomic<float>* charColor = nullptr;
    std::atomic<float>* charAsymmetry = nullptr;
    std::atomic<float>* charHarmonics = nullptr;
    std::atomic<float>* charBias = nullptr;
    std::atomic<float>* punchOn = nullptr;
    std::atomic<float>* punchAmount = nullptr;
    std::atomic<float>* punchSensitivity = nullptr;
    std::atomic<float>* punchAttack = nullptr;
    std::atomic<float>* punchRelease = nullptr;
    std::atomic<float>* punchFocus = nullptr;
    std::atomic<float>* punchMonitor = nullptr;
    std::atomic<float>* oversampling = nullptr;
    std::atomic<float>* truePeak = nullptr;
    std::atomic<float>* autoGain = nullptr;
    std::atomic<float>* inputTrim = nullptr;
    std::atomic<float>* outGain = nullptr;
    std::atomic<float>* masterRelease = nullptr;
    std::atomic<float>* channelLink = nullptr;
    std::atomic<float>* chaosOn = nullptr;
    std::atomic<float>* chaosAmount = nullptr;
    std::atomic<float>* clipMonitor = nullptr;
    std::atomic<float>* delta = nullptr;
    std::atomic<float>* bypass = nullptr;

    CharacterStage characterStage;
    PunchMemory punchMemory;

    float targetLevel = 0.0f;
    float targetDriveOffset = 0.0f;

    // The clipper core's per-sample form in place of its fast form (set by the unit tests only,
    // which compare the two through the whole chain).
    bool clipperReferenceForm = false;
    std::atomic<double> learnSum { 0.0 };
    std::atomic<int> learnCount { -1 };
    double targetSampleRate = 44100.0;

    TruePeakLimiter truePeakLimiter;
    LoudnessMeter loudnessMeter;

    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, 4> oversamplers;
    // What the timer needs of the objects that prepareToPlay replaces, computed there: the rounded
    // oversampler latencies (0 = none) and the limiter's look-ahead delay.
    std::array<std::atomic<int>, 4> oversamplerLatencies { { 0, 0, 0, 0 } };
    std::atomic<int> limiterDelaySamples { 0 };

    juce::AudioBuffer<float> dryBuffer, clipDiffBuffer, drivenBuffer;
    juce::AudioBuffer<float> dryDelayLine;
    int dryDelayWritePos = 0;

    using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    LinearSmoother inputTrimSmoother, outputGainSmoother, driveSmoother, mixSmoother, autoGainSmoother;

    float dryRms = 0.0f, wetRms = 0.0f;

public:
    std::atomic<bool> easyMode { true };
    std::atomic<bool> updateCheckEnabled { true };

private:
    std::shared_ptr<UpdateCheck> updateRecord = std::make_shared<UpdateCheck>();
    // The constructor's check is started by the first timer tick, so that a state restored right
    // after construction (with checks switched off) is honoured.
    bool updateCheckOnFirstTick = true;

    // Serialises the state functions, the slot operations and the preset operations.
    juce::CriticalSection stateLock;
    std::atomic<int> currentAbSlot { 0 }; // read by the page from any thread: atomic, never torn
    std::array<juce::ValueTree, 2> abSlots;

public:
    std::atomic<int> uiScalePercent { 100 };

private:
    std::atomic<double> currentSampleRate { 44100.0 };
    int maxBlockSize = 512;
    std::atomic<int> lastReportedLatency { 0 };

    std::function<void (float)> learnCallback;
    int learnTicksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeraxtorAudioProcessor)
};
