// The editor open while music plays, as a user has it: the built bundle loaded through JUCE's VST3
// hosting, its editor in a host window, and a thread of the host's own ("host audio") feeding it
// blocks at real time from a deterministic music-like signal: a kick and a snare on a 120 BPM
// beat, eighth-note hats and a held two-note tone. A measurement tool (scripts/
// measure-hosted-editor-cpu.sh reads its processes' CPU), not a test; it runs until it is ended.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Drum-like bursts and a tone, the same samples on every run.
class MusicLikeSignal
{
public:
    // The next sample of the left and right channels.
    void next (float& left, float& right)
    {
        const double t = static_cast<double> (n++) / sampleRate;
        const double beat = 0.5; // 120 BPM
        const double inBeat = std::fmod (t, beat);
        const auto beatIndex = static_cast<long> (t / beat);

        // kick on every beat: a falling sine under a fast decay
        const double kickEnv = std::exp (-9.0 * inBeat);
        kickPhase += juce::MathConstants<double>::twoPi * (48.0 + 110.0 * std::exp (-30.0 * inBeat)) / sampleRate;
        if (inBeat < 1.0 / sampleRate)
            kickPhase = 0.0;
        const double kick = 0.95 * kickEnv * std::sin (kickPhase);

        // snare on the second and fourth beat: noise and a short tone
        const double snareEnv = beatIndex % 2 == 1 ? std::exp (-20.0 * inBeat) : 0.0;
        const double snare =
            snareEnv * (0.45 * noise() + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 185.0 * inBeat));

        // hats on the eighths: differentiated noise, very short
        const double inEighth = std::fmod (t, beat / 2);
        const double white = noise();
        const double hat = 0.18 * std::exp (-70.0 * inEighth) * (white - lastWhite);
        lastWhite = white;

        // the held tone, slowly swelling
        const double swell = 0.75 + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 0.13 * t);
        const double tone = 0.16 * swell *
                            (std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) +
                             0.6 * std::sin (juce::MathConstants<double>::twoPi * 329.6 * t));

        left = static_cast<float> (kick + snare + hat + tone);
        right = static_cast<float> (kick + 0.9 * snare + hat + 0.9 * tone);
    }

private:
    double noise()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double> (state >> 11) / static_cast<double> (1ull << 53) * 2.0 - 1.0;
    }

    std::int64_t n = 0;
    double kickPhase = 0.0;
    double lastWhite = 0.0;
    std::uint64_t state = 0x2545f4914f6cdd1dull;
};

// Feeds the plug-in one block per block's worth of wall-clock time.
class RealTimeFeeder : public juce::Thread
{
public:
    RealTimeFeeder (juce::AudioPluginInstance& p, bool silent) :
        juce::Thread ("host audio"), plugin (p), silence (silent)
    {
    }

    ~RealTimeFeeder() override { stopThread (2000); }

    void run() override
    {
        const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (std::max (2, channels), blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto due = std::chrono::steady_clock::now();

        while (!threadShouldExit())
        {
            buffer.clear();
            auto* l = buffer.getWritePointer (0);
            auto* r = buffer.getWritePointer (1);

            if (!silence)
                for (int i = 0; i < blockSize; ++i)
                    signal.next (l[i], r[i]);

            plugin.processBlock (buffer, midi);

            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            const auto now = std::chrono::steady_clock::now();

            if (due < now - std::chrono::milliseconds (100))
                due = now; // fell far behind: start the clock again rather than catch up in a burst
            else
                std::this_thread::sleep_until (due);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    const bool silence;
    MusicLikeSignal signal;
};
} // namespace

// Loads the bundle, opens its editor at `zoomPercent` of its design size, plays (silence when
// `silent`: the same blocks at the same pace, all zero) and runs the message loop until the process
// is ended. Returns only when the plug-in or its editor cannot open.
int playWithEditor (int zoomPercent, bool silent)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, MERAXTOR_VST3_BUNDLE);

    if (types.isEmpty())
    {
        std::cerr << "no plug-in found in " << MERAXTOR_VST3_BUNDLE << std::endl;
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        std::cerr << error << std::endl;
        return 1;
    }

    plugin->enableAllBuses();
    plugin->prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

    if (editor == nullptr)
        return 1;

    juce::DocumentWindow window ("Meraxtor host", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    editor->setSize (juce::roundToInt (1220 * zoomPercent / 100.0), juce::roundToInt (1008 * zoomPercent / 100.0));
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);

    RealTimeFeeder feeder (*plugin, silent);
    feeder.startThread (juce::Thread::Priority::highest);

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
