// The built plug-in under a host that does everything at once: random automation of every
// parameter on every block, block sizes that change on every call, mono and stereo, six sample
// rates, and the message thread saving and restoring the state while audio runs. What must hold
// throughout: finite output; the ceiling whenever neither bypass is on (the monitors' signals
// pass the limiter too); the latency table after the timer's next tick; no memory taken on the
// audio thread.
//
// The audio thread's choices come from a seed, printed with every failure; run one case again
// with MERAXTOR_STRESS_SEED=<seed> and --gtest_filter=*Stress*<case>*. The message thread's
// timing follows the machine, so the points at which a state is restored can differ between runs.
//
// Blocks never exceed the prepared size: VST3 makes it a hard maximum, and the framework's wrapper
// copies every block into buffers of that size before the plug-in sees it. Longer blocks are the
// processor tests' concern.

#include "AudioThreadAllocations.h"
#include "HostedPlugin.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <thread>

using namespace meraxtor::host;

namespace
{
constexpr int numPluginParameters = 34;
constexpr int ceilingIndex = 4, oversamplingIndex = 23, bypassIndex = 33;

// The latency a host must read for each oversampling choice ("Off" to "16x"): the clipper's
// oversampler, rounded, plus the limiter's look-ahead of 60 samples and 1.5 ms.
struct LatencyRow
{
    double sampleRate;
    std::array<int, 5> samples;
};

constexpr LatencyRow latencyTable[] = {
    { 22050.0, { 93, 142, 153, 157, 159 } },  { 44100.0, { 126, 175, 186, 190, 192 } },
    { 48000.0, { 132, 181, 192, 196, 198 } }, { 88200.0, { 192, 241, 252, 256, 258 } },
    { 96000.0, { 204, 253, 264, 268, 270 } }, { 192000.0, { 348, 397, 408, 412, 414 } },
};

struct StressCase
{
    double sampleRate;
    int channels;
    int preparedBlockSize;
};

std::string caseName (const StressCase& c)
{
    return std::to_string ((int) c.sampleRate) + "Hz_" + (c.channels == 1 ? "mono" : "stereo") + "_block" +
           std::to_string (c.preparedBlockSize);
}

void PrintTo (const StressCase& c, std::ostream* os)
{
    *os << caseName (c);
}

const std::array<int, 5>& latencyRowFor (double sampleRate)
{
    for (const auto& row : latencyTable)
        if (row.sampleRate == sampleRate)
            return row.samples;

    throw std::logic_error ("no latency row");
}

unsigned seedFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("MERAXTOR_STRESS_SEED", {});
    return text.isNotEmpty() ? (unsigned) text.getLargeIntValue() : 20261230u;
}

// Audio seconds per case (MERAXTOR_STRESS_SECONDS for longer runs): over a thousand blocks and
// dozens of oversampling switches, while the twelve cases together take about fifteen seconds on
// an idle machine.
double audioSecondsPerCase()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("MERAXTOR_STRESS_SECONDS", {});
    return text.isNotEmpty() ? text.getDoubleValue() : 8.0;
}

// What a block was run with, as the audio thread set it.
struct BlockSettings
{
    std::array<float, numPluginParameters> values {};
    bool hostBypass = false;
    int round = 0, block = 0, samples = 0;
};

std::string describe (const BlockSettings& s, const juce::Array<juce::AudioProcessorParameter*>& params)
{
    std::string text = "round " + std::to_string (s.round) + ", block " + std::to_string (s.block) + " of " +
                       std::to_string (s.samples) + " samples, host bypass " + (s.hostBypass ? "on" : "off") +
                       "; normalised values:";

    for (int i = 0; i < numPluginParameters; ++i)
        text += " " + params[i]->getName (32).toStdString() + "=" + std::to_string (s.values[(size_t) i]);

    return text;
}

// The first failure of each kind the audio thread saw, kept for the message thread to report.
struct Findings
{
    long blocks = 0, checkedForCeiling = 0, samples = 0;
    int oversamplingSwitches = 0, hostBypassedBlocks = 0;
    float largestPeak = 0.0f;

    bool nonFinite = false;
    BlockSettings nonFiniteAt;
    int nonFiniteChannel = 0, nonFiniteSample = 0;
    float nonFiniteValue = 0.0f;

    bool overCeiling = false;
    BlockSettings overCeilingAt;
    float overCeilingPeak = 0.0f, overCeilingLimit = 0.0f;

    int loaderAllocationBlock = -1;
    bool allocated = false;
    BlockSettings allocatedAt;
    long allocationCount = 0;
    std::string allocationCallers;
};

// A test signal made in place: a sine of changing pitch, noise, an impulse now and then and
// steps of level up to +18 dB over full scale, with stretches of silence.
struct SignalSource
{
    explicit SignalSource (unsigned seed) : random (seed) {}

    void fill (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

        if (random() % 16 == 0)
        {
            level = random() % 8 == 0
                        ? 0.0f
                        : std::pow (10.0f, (std::uniform_real_distribution<float> (-40.0f, 18.0f) (random)) / 20.0f);
            step = std::uniform_real_distribution<double> (0.0005, 0.4) (random);
        }

        for (int i = 0; i < samples; ++i)
        {
            phase += step;
            const auto impulse = random() % 4000 == 0 ? 4.0f : 0.0f;
            const auto tone = (float) std::sin (phase);

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, level * (0.7f * (c == 0 ? tone : -tone) + 0.3f * unit (random) + impulse));
        }
    }

    std::mt19937 random;
    double phase = 0.0, step = 0.05;
    float level = 0.5f;
};

class HostStress : public ::testing::TestWithParam<StressCase>
{
};

// The counter sees the plug-in's own allocations, on a thread other than the message thread: the
// hosted plug-in turns a parameter value into text with its own strings (the host holds the
// message thread's lock meanwhile, so the message thread runs its loop).
TEST (HostStressCounter, SeesThePlugInsAllocationsOnAnotherThread)
{
    juce::String error;
    auto plugin = createInstance (48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* drive = plugin->getParameters()[3];

    long counted = 0;
    std::vector<allocations::Caller> callers;
    std::atomic<bool> done { false };
    std::thread other (
        [&]
        {
            {
                const allocations::CountingScope scope;
                [[maybe_unused]] const auto text = drive->getText (0.37f, 64);
                counted = scope.count();
            }
            callers = allocations::lastCallers();
            done.store (true);
        });

    // the host's text request waits for the message thread
    while (!done.load())
        pumpMessages (5);

    other.join();

    const auto bundle = bundleUnderTest().getFileName().upToLastOccurrenceOf (".", false, false);
    int inPlugin = 0;

    for (const auto& caller : callers)
        inPlugin += juce::String (caller.module).contains (bundle + ".so") ? 1 : 0;

    EXPECT_GT (counted, 0);
    EXPECT_GT (inPlugin, 0) << "none of the counted allocations was made by the plug-in:\n"
                            << allocations::describeLastCallers();
}

TEST_P (HostStress, RandomAutomationAndStateWhileAudioRuns)
{
    const auto stressCase = GetParam();
    const auto seed = seedFromEnvironment();
    const auto replay = "seed " + std::to_string (seed) + ", case " + caseName (stressCase) +
                        " (replay: MERAXTOR_STRESS_SEED=" + std::to_string (seed) + " --gtest_filter='*Stress*" +
                        caseName (stressCase) + "*')";
    SCOPED_TRACE (replay);

    const auto rate = stressCase.sampleRate;
    const auto prepared = stressCase.preparedBlockSize;
    const auto channels = stressCase.channels;
    const auto& latencies = latencyRowFor (rate);

    juce::String error;
    auto plugin = createInstance (rate, prepared, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layoutOf (set)));
    plugin->prepareToPlay (rate, prepared);

    const auto params = plugin->getParameters();
    ASSERT_EQ (params.size(), numPluginParameters + 1);

    for (int i = 0; i < numPluginParameters; ++i)
        ASSERT_EQ (params[i]->getName (128), expectedParameters[i].name) << "parameter " << i;

    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (plugin->getLatencySamples(), latencies[2]) << "the default 4x after preparation";

    // The audio thread sets these and the wrapper's bypass on every block, so that a value a
    // restored state brought in is replaced before the next block runs; the rest change at random.
    const std::array<int, 3> reasserted { ceilingIndex, oversamplingIndex, bypassIndex };
    const std::array<bool, numPluginParameters> isSwitch = [&]
    {
        std::array<bool, numPluginParameters> s {};
        for (int i = 0; i < numPluginParameters; ++i)
            s[(size_t) i] = params[i]->getNumSteps() == 2;
        return s;
    }();

    const auto totalSamples = (long) (audioSecondsPerCase() * rate);
    constexpr int rounds = 6;

    Findings findings;
    std::atomic<int> restoreEpoch { 0 }; // odd while the message thread restores a state
    std::atomic<bool> roundPlayed { false }, audioWaiting { false }, messageThreadQuiet { false }, stopAudio { false };
    std::atomic<int> finalOversampling { 2 };
    std::atomic<int> roundToPlay { -1 };

    std::thread audio (
        [&]
        {
            std::mt19937 random (seed * 2654435761u + (unsigned) rate + (unsigned) channels * 7u);
            SignalSource source (seed + 17u);
            juce::AudioBuffer<float> storage (channels, prepared);
            juce::MidiBuffer midi;
            BlockSettings current;

            for (int i = 0; i < numPluginParameters; ++i)
                current.values[(size_t) i] = params[i]->getValue();

            auto randomValue = [&] (int index) -> float
            {
                if (index == oversamplingIndex)
                    return (float) (random() % 5) / 4.0f;

                // bypass is on a sixth of the time, so that most blocks are checked against the
                // ceiling
                if (index == bypassIndex)
                    return random() % 6 == 0 ? 1.0f : 0.0f;

                if (isSwitch[(size_t) index])
                    return (float) (random() % 2);

                switch (random() % 8)
                {
                    case 0:
                        return 0.0f;
                    case 1:
                        return 1.0f;
                    default:
                        return std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
                }
            };

            // VST3 makes the prepared size a hard maximum (the wrapper copies every block into
            // buffers of that size), so the sizes change within it: single samples, odd sizes,
            // one short of the maximum and the maximum itself.
            auto blockSize = [&]
            {
                switch (random() % 10)
                {
                    case 0:
                        return 1 + (int) (random() % 8);
                    case 1:
                        return prepared;
                    case 2:
                        return std::max (1, prepared - 1);
                    case 3:
                        return 1 + 2 * (int) (random() % (unsigned) ((prepared + 1) / 2)); // odd
                    default:
                        return 1 + (int) (random() % (unsigned) prepared);
                }
            };

            for (int round = 0; round < rounds; ++round)
            {
                while (roundToPlay.load() != round)
                {
                    if (stopAudio.load())
                        return;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }

                const long roundSamples = totalSamples / rounds;
                long played = 0;
                current.round = round;

                // The last block of a round runs after the message thread has stopped restoring,
                // so the oversampling choice it sets is the one the latency must follow.
                for (int block = 0;; ++block)
                {
                    const bool last = played >= roundSamples;

                    if (last)
                    {
                        audioWaiting.store (true);

                        while (!messageThreadQuiet.load())
                        {
                            if (stopAudio.load())
                                return;
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                        }
                    }

                    const int n = blockSize();
                    current.block = block;
                    current.samples = n;
                    const auto epochBefore = restoreEpoch.load();

                    for (int changes = (int) (random() % 4); changes > 0; --changes)
                    {
                        const int index = (int) (random() % numPluginParameters);
                        const auto value = randomValue (index);

                        if (index == oversamplingIndex && value != current.values[(size_t) index])
                            ++findings.oversamplingSwitches;

                        current.values[(size_t) index] = value;

                        if (!std::binary_search (reasserted.begin(), reasserted.end(), index))
                            params[index]->setValue (value);
                    }

                    // the host's own bypass: on now and then, for a few blocks
                    if (random() % (current.hostBypass ? 8u : 40u) == 0)
                        current.hostBypass = !current.hostBypass;

                    for (const int index : reasserted)
                        params[index]->setValue (current.values[(size_t) index]);

                    // the state carries the wrapper's bypass too, so a restore can switch it
                    hostBypass->setValue (current.hostBypass ? 1.0f : 0.0f);

                    juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), channels, n);
                    source.fill (buffer, channels, n);

                    long allocated = 0;
                    {
                        const allocations::CountingScope scope;

                        if (current.hostBypass)
                            plugin->processBlockBypassed (buffer, midi);
                        else
                            plugin->processBlock (buffer, midi);

                        allocated = scope.count();
                    }

                    const auto epochAfter = restoreEpoch.load();

                    // A thread's first touch of the plug-in module's thread-local storage (the
                    // framework's wrapper keeps a flag there for parameter changes) makes the
                    // dynamic loader allocate that storage: once per thread, in the loader, not
                    // in the plug-in. Every other allocation is a failure.
                    if (allocated > 0 && findings.loaderAllocationBlock < 0)
                    {
                        const auto callers = allocations::lastCallers();
                        const bool loaderOnly =
                            std::all_of (callers.begin(), callers.end(),
                                         [] (const allocations::Caller& c)
                                         { return c.module.find ("/ld-linux") != std::string::npos; });

                        if (loaderOnly)
                        {
                            findings.loaderAllocationBlock = (int) findings.blocks;
                            allocated = 0;
                        }
                    }

                    if (allocated > 0 && !findings.allocated)
                    {
                        findings.allocated = true;
                        findings.allocatedAt = current;
                        findings.allocationCount = allocated;
                        findings.allocationCallers = allocations::describeLastCallers();
                    }

                    float peak = 0.0f;

                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < n; ++i)
                        {
                            const auto x = buffer.getSample (c, i);

                            if (!std::isfinite (x) && !findings.nonFinite)
                            {
                                findings.nonFinite = true;
                                findings.nonFiniteAt = current;
                                findings.nonFiniteChannel = c;
                                findings.nonFiniteSample = i;
                                findings.nonFiniteValue = x;
                            }

                            peak = std::max (peak, std::abs (x));
                        }

                    // A block that a restore may have overlapped ran with settings the audio
                    // thread cannot know.
                    const bool knownSettings = epochBefore == epochAfter && epochBefore % 2 == 0;
                    const auto on = [&] (int index) { return current.values[(size_t) index] > 0.5f; };
                    // the monitors' signals pass the limiter too: only a bypass may exceed it
                    const bool limited = !current.hostBypass && !on (bypassIndex);

                    if (knownSettings && limited)
                    {
                        const auto ceilingDb = -12.0 + 12.0 * (double) current.values[ceilingIndex];
                        const auto limit = (float) std::pow (10.0, ceilingDb / 20.0);
                        ++findings.checkedForCeiling;
                        findings.largestPeak = std::max (findings.largestPeak, peak);

                        if (peak > limit + 1.0e-6f && !findings.overCeiling)
                        {
                            findings.overCeiling = true;
                            findings.overCeilingAt = current;
                            findings.overCeilingPeak = peak;
                            findings.overCeilingLimit = limit;
                        }
                    }

                    // a restore may have brought other values for what is not set on every block
                    if (!knownSettings)
                        for (int i = 0; i < numPluginParameters; ++i)
                            if (!std::binary_search (reasserted.begin(), reasserted.end(), i))
                                current.values[(size_t) i] = params[i]->getValue();

                    findings.hostBypassedBlocks += current.hostBypass ? 1 : 0;
                    ++findings.blocks;
                    findings.samples += n;
                    played += n;

                    if (last)
                        break;
                }

                finalOversampling.store ((int) std::lround (current.values[oversamplingIndex] * 4.0f));
                roundPlayed.store (true);
            }
        });

    struct JoinOnExit
    {
        std::thread& thread;
        std::atomic<bool>& stop;
        ~JoinOnExit()
        {
            stop.store (true);
            if (thread.joinable())
                thread.join();
        }
    } joinAudio { audio, stopAudio };

    std::mt19937 random (seed + 1u);
    std::vector<juce::MemoryBlock> saved;
    int saves = 0, restores = 0, latencyMisses = 0, slowestLatencyMs = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        roundPlayed.store (false);
        audioWaiting.store (false);
        messageThreadQuiet.store (false);
        roundToPlay.store (round);

        while (!roundPlayed.load())
        {
            pumpMessages (2 + (int) (random() % 10));

            // whatever the moment, the host reads a latency of this rate's table
            const auto latency = plugin->getLatencySamples();

            if (std::find (latencies.begin(), latencies.end(), latency) == latencies.end())
                ++latencyMisses;

            if (messageThreadQuiet.load())
                continue;

            if (random() % 3 == 0)
            {
                juce::MemoryBlock state;
                plugin->getStateInformation (state);
                EXPECT_GT (state.getSize(), 0u);
                ++saves;

                if (saved.size() < 8)
                    saved.push_back (std::move (state));
                else
                    saved[random() % saved.size()] = std::move (state);
            }

            if (!saved.empty() && random() % 3 == 0)
            {
                const auto& state = saved[random() % saved.size()];
                restoreEpoch.fetch_add (1);
                plugin->setStateInformation (state.getData(), (int) state.getSize());
                // what the restore posted (the host rereading parameter values) is delivered
                // before its blocks count as known again
                pumpMessages (20);
                restoreEpoch.fetch_add (1);
                ++restores;
            }

            // the audio thread has played the round: it runs its last block once nothing restores
            if (audioWaiting.load())
                messageThreadQuiet.store (true);
        }

        // the latency for the choice of the round's last block, after the timer's next ticks
        const auto expected = latencies[(size_t) finalOversampling.load()];
        const auto waitStart = juce::Time::getMillisecondCounter();
        int latency = plugin->getLatencySamples();

        while (latency != expected && juce::Time::getMillisecondCounter() - waitStart < 2000)
        {
            pumpMessages (5);
            latency = plugin->getLatencySamples();
        }

        slowestLatencyMs = std::max (slowestLatencyMs, (int) (juce::Time::getMillisecondCounter() - waitStart));
        EXPECT_EQ (latency, expected) << "oversampling index " << finalOversampling.load();
    }

    audio.join();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    std::printf ("%s: %ld blocks, %.2f s of audio in %.2f s, %d oversampling switches, %d host-bypassed blocks, "
                 "%d saves, %d restores, %ld blocks checked against the ceiling (largest peak %.6f), slowest latency "
                 "update %d ms, the loader's thread-local allocation at block %d\n",
                 caseName (stressCase).c_str(), findings.blocks, (double) findings.samples / rate, seconds,
                 findings.oversamplingSwitches, findings.hostBypassedBlocks, saves, restores,
                 findings.checkedForCeiling, (double) findings.largestPeak, slowestLatencyMs,
                 findings.loaderAllocationBlock);

    EXPECT_EQ (latencyMisses, 0) << "the host read a latency outside this rate's table";
    EXPECT_GE (findings.checkedForCeiling, 50) << "too few blocks ran with known settings and nothing bypassed";
    EXPECT_GT (restores, 0);

    EXPECT_FALSE (findings.nonFinite) << "sample " << findings.nonFiniteValue << " at channel "
                                      << findings.nonFiniteChannel << ", index " << findings.nonFiniteSample << "; "
                                      << describe (findings.nonFiniteAt, params);
    EXPECT_FALSE (findings.overCeiling) << "peak " << findings.overCeilingPeak << " over the ceiling "
                                        << findings.overCeilingLimit << "; "
                                        << describe (findings.overCeilingAt, params);
    EXPECT_FALSE (findings.allocated) << findings.allocationCount << " allocations on the audio thread; "
                                      << describe (findings.allocatedAt, params) << "\ncallers:\n"
                                      << findings.allocationCallers;
    plugin->releaseResources();
}

// Music-like input made in place: pink noise near -18 dBFS under drum-like bursts (decaying
// noise every quarter of a second, peaking near +6 dBFS), never silent.
struct MusicSource
{
    explicit MusicSource (unsigned seed) : random (seed) {}

    void fill (juce::AudioBuffer<float>& buffer, int channels, int samples, double sampleRate)
    {
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        const auto beat = (long) (sampleRate / 4.0);

        for (int i = 0; i < samples; ++i, ++position)
        {
            // Paul Kellet's economy pink filter
            const auto white = unit (random);
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            const auto pink = 0.05f * (b0 + b1 + b2 + white * 0.1848f);

            if (position % beat == 0)
                burst = 2.0f;

            burst *= 0.9995f;

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, pink + burst * unit (random));
        }
    }

    std::mt19937 random;
    long position = 0;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, burst = 0.0f;
};

// The plug-in's own blob inside the state JUCE's VST3 hosting writes (a "VST3PluginState"
// document whose "IComponent" element holds, in base64, the blob and then the wrapper's trailer).
juce::MemoryBlock pluginBlobOf (const juce::MemoryBlock& hostState)
{
    const auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (document == nullptr || document->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding (document->getChildByName ("IComponent")->getAllSubText());

    if (component.getSize() < 9)
        return {};

    const auto n = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    return { component.getData(), juce::jmin (component.getSize(), 8 + n + 1) };
}

// A host whose audio device runs the plug-in at real time while its message thread saves and
// restores the state without pause. The restored states are three sounds that differ in the
// clipper, character, punch and chaos settings but share the ceiling, the oversampling, the
// output stage and no bypass or monitor, so whatever a block overlapped, its output is known to
// be finite, at most the ceiling and not silent while the input is loud (a restore changes the
// sound, it does not stop it), and the host reads the one latency of that oversampling. The
// state saved at the end is a whole blob that a new instance restores to the same values.
TEST (HostStressRealTime, StateSavedAndRestoredWithoutPauseWhileAudioRunsInRealTime)
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2, blockSize = 256;
    const auto audioSeconds = std::min (audioSecondsPerCase(), 8.0) * 0.75;
    const auto expectedLatency = latencyRowFor (rate)[2];
    const auto seed = seedFromEnvironment();
    SCOPED_TRACE ("seed " + std::to_string (seed));

    juce::String error;
    auto plugin = createInstance (rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->setBusesLayout (layoutOf (juce::AudioChannelSet::stereo())));
    plugin->prepareToPlay (rate, blockSize);

    const auto params = plugin->getParameters();
    ASSERT_EQ (params.size(), numPluginParameters + 1);
    const auto ceilingDb = -12.0 + 12.0 * (double) params[ceilingIndex]->getValue();
    const auto ceiling = (float) std::pow (10.0, ceilingDb / 20.0);

    // The three sounds (normalised values by host index; the rest at their defaults).
    const std::vector<std::vector<std::pair<int, float>>> sounds {
        {},
        { { 0, 1.0f }, { 3, 0.8f }, { 5, 0.9f }, { 13, 0.7f }, { 15, 0.6f }, { 1, 1.0f }, { 17, 0.8f } },
        { { 3, 0.3f }, { 2, 1.0f }, { 30, 0.9f }, { 12, 1.0f }, { 14, 0.8f }, { 26, 0.8f }, { 20, 0.1f } },
    };
    std::vector<juce::MemoryBlock> states;

    for (const auto& sound : sounds)
    {
        for (int i = 0; i < numPluginParameters; ++i)
            params[i]->setValueNotifyingHost (params[i]->getDefaultValue());

        for (const auto& [index, value] : sound)
            params[index]->setValueNotifyingHost (value);

        pumpMessages (20);
        states.emplace_back();
        plugin->getStateInformation (states.back());
        ASSERT_GT (pluginBlobOf (states.back()).getSize(), 9u);
    }

    plugin->setStateInformation (states[0].getData(), (int) states[0].getSize());
    pumpMessages (20);
    ASSERT_EQ (plugin->getLatencySamples(), expectedLatency);

    struct AudioFindings
    {
        long blocks = 0, overlapped = 0, lateBlocks = 0;
        double slowestBlockMs = 0.0;
        float largestPeak = 0.0f, quietestRms = 1.0e9f, quietestOverlappedRms = 1.0e9f;
        int nonFiniteBlock = -1, overCeilingBlock = -1, dropoutBlock = -1, longestQuietRun = 0;
    } found;

    std::atomic<int> restoreEpoch { 0 }; // odd while the message thread restores
    std::atomic<bool> audioDone { false };

    std::thread audio (
        [&]
        {
            MusicSource source (seed);
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;
            const auto blocks = (long) (audioSeconds * rate / blockSize);
            const auto period = std::chrono::duration<double> ((double) blockSize / rate);
            const auto start = std::chrono::steady_clock::now();
            int quietRun = 0;

            for (long block = 0; block < blocks; ++block)
            {
                // the device's clock: each block is due one block's duration after the last
                std::this_thread::sleep_until (
                    start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * (double) block));

                source.fill (buffer, channels, blockSize, rate);
                const auto epochBefore = restoreEpoch.load();
                const auto began = std::chrono::steady_clock::now();
                plugin->processBlock (buffer, midi);
                const auto tookMs =
                    std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - began).count();
                const auto epochAfter = restoreEpoch.load();
                const bool overlapped = epochBefore != epochAfter || epochBefore % 2 != 0;

                float peak = 0.0f;
                double sum = 0.0;
                bool finite = true;

                for (int i = 0; i < blockSize; ++i)
                {
                    bool quiet = true;

                    for (int c = 0; c < channels; ++c)
                    {
                        const auto x = buffer.getSample (c, i);
                        finite = finite && std::isfinite (x);
                        peak = std::max (peak, std::abs (x));
                        sum += (double) x * (double) x;
                        quiet = quiet && std::abs (x) < 1.0e-5f;
                    }

                    quietRun = quiet ? quietRun + 1 : 0;

                    if (block > 2)
                        found.longestQuietRun = std::max (found.longestQuietRun, quietRun);
                }

                const auto rms = (float) std::sqrt (sum / (double) (blockSize * channels));

                if (!finite && found.nonFiniteBlock < 0)
                    found.nonFiniteBlock = (int) block;

                if (peak > ceiling + 1.0e-6f && found.overCeilingBlock < 0)
                    found.overCeilingBlock = (int) block;

                // the input never falls below about -30 dBFS; past the first blocks (the
                // look-ahead's latency) the output may not either, by more than a sound's gain
                if (block > 2 && (rms < 0.003f || quietRun > 16) && found.dropoutBlock < 0)
                    found.dropoutBlock = (int) block;

                if (block > 2)
                {
                    found.quietestRms = std::min (found.quietestRms, rms);

                    if (overlapped)
                        found.quietestOverlappedRms = std::min (found.quietestOverlappedRms, rms);
                }

                found.largestPeak = std::max (found.largestPeak, peak);
                found.slowestBlockMs = std::max (found.slowestBlockMs, tookMs);
                found.lateBlocks += tookMs > 1000.0 * period.count() ? 1 : 0;
                found.overlapped += overlapped ? 1 : 0;
                ++found.blocks;
            }

            audioDone.store (true);
        });

    struct JoinOnExit
    {
        std::thread& thread;
        ~JoinOnExit()
        {
            if (thread.joinable())
                thread.join();
        }
    } joinAudio { audio };

    std::mt19937 random (seed + 5u);
    int saves = 0, restores = 0, latencyMisses = 0, shortSaves = 0;
    juce::MemoryBlock lastSaved = states[0];

    while (!audioDone.load())
    {
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        ++saves;

        if (pluginBlobOf (saved).getSize() > 9)
            lastSaved = saved;
        else
            ++shortSaves;

        // one of the sounds, or the state just saved (which is one of them)
        const auto pick = random() % 4;
        const auto& state = pick < 3 ? states[pick] : lastSaved;
        restoreEpoch.fetch_add (1);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        pumpMessages (1);
        restoreEpoch.fetch_add (1);
        ++restores;

        if (plugin->getLatencySamples() != expectedLatency)
            ++latencyMisses;
    }

    audio.join();

    std::printf ("real time, 48000Hz stereo, blocks of %d: %ld blocks (%ld overlapping a restore, %ld took longer than "
                 "their duration, the slowest %.2f ms), %d saves, %d restores; largest peak %.6f (ceiling %.6f), "
                 "quietest block rms %.5f (of those overlapping a restore %.5f), longest quiet run %d samples\n",
                 blockSize, found.blocks, found.overlapped, found.lateBlocks, found.slowestBlockMs, saves, restores,
                 (double) found.largestPeak, (double) ceiling, (double) found.quietestRms,
                 (double) found.quietestOverlappedRms, found.longestQuietRun);

    EXPECT_GE (restores, 100);
    EXPECT_GE (found.overlapped, found.blocks / 10) << "too few blocks overlapped a restore to say anything";
    EXPECT_EQ (found.nonFiniteBlock, -1) << "a non-finite sample";
    EXPECT_EQ (found.overCeilingBlock, -1) << "a peak over the ceiling";
    EXPECT_EQ (found.dropoutBlock, -1) << "the output dropped out while the input was loud";
    EXPECT_EQ (latencyMisses, 0) << "the host read another latency than the oversampling's";
    EXPECT_EQ (shortSaves, 0) << "a save gave no blob";

    // the state at the end: a whole blob, which a new instance restores to the same values
    juce::MemoryBlock last;
    plugin->getStateInformation (last);
    const auto blob = pluginBlobOf (last);
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Meraxtor");
    EXPECT_EQ (xml->getNumChildElements(), numPluginParameters + 1) << "every parameter and slot B";

    auto reopened = createInstance (rate, blockSize, error);
    ASSERT_NE (reopened, nullptr) << error;
    reopened->setStateInformation (last.getData(), (int) last.getSize());
    pumpMessages (20);

    for (int i = 0; i < numPluginParameters; ++i)
        EXPECT_NEAR (reopened->getParameters()[i]->getValue(), params[i]->getValue(), 1.0e-6f)
            << expectedParameters[i].name;

    plugin->releaseResources();
}

// Each rate with both layouts; the prepared sizes differ so that odd ones are covered too.
INSTANTIATE_TEST_SUITE_P (Cases,
                          HostStress,
                          ::testing::Values (StressCase { 22050.0, 1, 64 },
                                             StressCase { 22050.0, 2, 256 },
                                             StressCase { 44100.0, 1, 441 },
                                             StressCase { 44100.0, 2, 512 },
                                             StressCase { 48000.0, 1, 512 },
                                             StressCase { 48000.0, 2, 128 },
                                             StressCase { 88200.0, 1, 1024 },
                                             StressCase { 88200.0, 2, 333 },
                                             StressCase { 96000.0, 1, 256 },
                                             StressCase { 96000.0, 2, 1024 },
                                             StressCase { 192000.0, 1, 2048 },
                                             StressCase { 192000.0, 2, 512 }),
                          [] (const ::testing::TestParamInfo<StressCase>& tested) { return caseName (tested.param); });
} // namespace
