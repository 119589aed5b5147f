// The page's calls into the 16 native functions, as registered for the web view, with argument
// lists built from the input (see FuzzCalls.h), on a prepared processor and an editor component
// that is never shown. After every call: each completion ran exactly once (learnBegin's when its
// measurement ends or is cancelled), no parameter holds a non-finite or out-of-range value, the
// zoom is in range and the editor has its size.

#include "FuzzCalls.h"
#include "FuzzKit.h"
#include "FuzzTarget.h"

#include "NativeFunctions.h"
#include "PresetManager.h"
#include "UpdateCheck.h"

#include <memory>

using namespace fuzzkit;
using namespace fuzzcalls;

namespace
{
struct Fixture
{
    Fixture()
    {
        processor.prepareToPlay (48000.0, blockSize);
        processor.updateCheckEnabled = false;
        processor.runTimerTick(); // the first tick's update check, switched off
        baseline = save (processor);

        editor.setBounds (0, 0, NativeFunctions::designWidth, NativeFunctions::designHeight);
        functions = NativeFunctions::withNativeFunctions ({}, processor, editor).getNativeFunctions();
        require (functions.size() == (size_t) numFunctions, "not 16 native functions");

        for (const auto* name : functionNames)
            require (functions.count (name) == 1, juce::String ("no native function ") + name);
    }

    // Short blocks: an input's audio costs little, and the time goes to the calls.
    static constexpr int blockSize = 32;
    MeraxtorAudioProcessor processor;
    juce::Component editor;
    juce::MemoryBlock baseline;
    std::map<juce::Identifier, juce::WebBrowserComponent::NativeFunction> functions;
};

struct Completions
{
    // One counter per call; learnBegin's are checked when the measurement has ended.
    std::vector<std::shared_ptr<int>> pendingLearns;

    static juce::WebBrowserComponent::NativeFunctionCompletion counting (const std::shared_ptr<int>& count,
                                                                         bool isLearn)
    {
        return [count, isLearn] (const juce::var& answer)
        {
            ++*count;

            if (isLearn && !answer.isVoid())
            {
                const auto drive = (double) answer.getProperty ("drive", juce::var());
                require (std::isfinite (drive) && drive >= 0.0 && drive <= 24.0,
                         "learn proposed drive " + juce::String (drive));
            }
        };
    }

    void requireSettled()
    {
        for (const auto& count : pendingLearns)
            require (*count <= 1, "a learnBegin completed more than once");
    }
};

void processAudio (MeraxtorAudioProcessor& p, std::uint8_t level)
{
    juce::AudioBuffer<float> buffer (2, Fixture::blockSize);
    juce::MidiBuffer midi;
    const auto gain = (float) level / 64.0f; // up to 4 (12 dB over full scale)

    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < Fixture::blockSize; ++i)
                buffer.setSample (ch, i, gain * std::sin (0.05f * (float) (block * Fixture::blockSize + i)));

        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < Fixture::blockSize; ++i)
                require (std::isfinite (buffer.getSample (ch, i)), "a non-finite output sample");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    auto& p = fixture.processor;
    auto& editor = fixture.editor;

    presetsFolder().deleteRecursively();
    createPresetsFolder();
    restore (p, fixture.baseline);
    p.uiScalePercent = 100;
    editor.setBounds (0, 0, NativeFunctions::designWidth, NativeFunctions::designHeight);

    Completions completions;
    Reader in { data, size };
    constexpr int maxAudioOperations = 8;
    int audioOperations = 0;

    for (int step = 0; !in.done() && step < 64; ++step)
    {
        const auto operation = in.byte() % numOperations;
        const auto countByte = in.byte();

        if (operation == timerTicks)
        {
            for (int i = 0; i <= countByte; ++i)
                p.runTimerTick();
        }
        else if (operation == audioBlocks)
        {
            if (++audioOperations <= maxAudioOperations) // bounds an input's time
                processAudio (p, countByte);
        }
        else
        {
            juce::Array<juce::var> args;
            const auto count = countByte % 8 == 7 ? countByte % 40 : countByte % 8;

            for (int i = 0; i < count; ++i)
                args.add (in.value());

            const juce::String name (functionNames[operation]);
            const auto isLearn = operation == functionIndex ("learnBegin");
            auto counter = std::make_shared<int> (0);

            if (operation == functionIndex ("openAccountPage"))
            {
                // The registered function opens the user's browser; the handler is called with a
                // recorder in its place.
                juce::String opened;
                NativeFunctions::handleOpenAccountPage ([&opened] (const juce::URL& url)
                                                        { opened = url.toString (true); },
                                                        args, Completions::counting (counter, false));
                require (opened == NativeFunctions::accountPageUrl().toString (true),
                         "the account page address changed: " + opened);
            }
            else
            {
                fixture.functions.at (name) (args, Completions::counting (counter, isLearn));
            }

            if (isLearn)
                completions.pendingLearns.push_back (counter);
            else
                require (*counter == 1, name + " completed " + juce::String (*counter) + " times");
        }

        completions.requireSettled();
        requireParametersSane (p, "after operation " + juce::String (operation));

        const auto scale = p.uiScalePercent.load();
        require (scale >= 50 && scale <= 200, "zoom " + juce::String (scale));
        require (p.getCurrentAbSlot() == 0 || p.getCurrentAbSlot() == 1, "slot out of range");
        require (editor.getLocalBounds() == NativeFunctions::editorBoundsForScale (scale),
                 "the editor's size does not match the zoom " + juce::String (scale));
    }

    // A pending measurement is completed when the page goes; then every learnBegin has answered once.
    p.cancelLearn();

    for (const auto& count : completions.pendingLearns)
        require (*count == 1, "a learnBegin completed " + juce::String (*count) + " times");

    // Update checks started by the input end before the next one starts.
    if (!UpdateCheckThreads::cancelAllAndWait (2000))
        fail ("an update check did not end");

    return 0;
}
