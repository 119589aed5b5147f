// The state blob a host hands back: restored on a prepared processor, saved, and restored again.
// The second restore must give every parameter, in both comparison slots, and the view settings
// the values the first gave. Both restores run on a thread with a small stack (see onSmallStack).

#include "FuzzKit.h"
#include "FuzzTarget.h"

using namespace fuzzkit;

namespace
{
struct Restored
{
    std::map<juce::String, float> live, slotB;
    bool easyMode, updateCheck;
    int scale;
    juce::String presetName;
};

struct Fixture
{
    Fixture()
    {
        processor.prepareToPlay (48000.0, 512);

        // Both slots hold a sound, so that every input starts from the same two slots.
        processor.loadPresetByName ("Destroyed");
        processor.setAbSlot (1);
        processor.loadPresetByName ("Chaos Unleashed");
        processor.setAbSlot (0);
        baseline = save (processor);
    }

    // What the restored state shows; reading slot B switches to it and back, which changes
    // what a later save writes, so the caller saves first.
    Restored read (const char* context)
    {
        Restored r;
        requireParametersSane (processor, juce::String (context) + ", slot A");
        r.live = plainValues (processor);
        r.easyMode = processor.easyMode.load();
        r.updateCheck = processor.updateCheckEnabled.load();
        r.scale = processor.uiScalePercent.load();
        r.presetName = processor.getCurrentPresetName();
        require (r.scale >= 50 && r.scale <= 200, juce::String (context) + ": scale " + juce::String (r.scale));
        require (processor.getCurrentAbSlot() == 0, juce::String (context) + ": slot A is not active");

        processor.setAbSlot (1);
        requireParametersSane (processor, juce::String (context) + ", slot B");
        r.slotB = plainValues (processor);
        processor.setAbSlot (0);
        return r;
    }

    MeraxtorAudioProcessor processor;
    juce::MemoryBlock baseline;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    auto& p = fixture.processor;

    restore (p, fixture.baseline);

    juce::MemoryBlock saved;
    onSmallStack (
        [&]
        {
            p.setStateInformation (data, (int) size);
            saved = save (p);
        });
    const auto first = fixture.read ("first restore");

    onSmallStack ([&] { restore (p, saved); });
    const auto second = fixture.read ("second restore");

    if (const auto d = describeDifference (first.live, second.live); d.isNotEmpty())
        fail ("slot A differs after save and restore: " + d);

    if (const auto d = describeDifference (first.slotB, second.slotB); d.isNotEmpty())
        fail ("slot B differs after save and restore: " + d);

    require (first.easyMode == second.easyMode && first.updateCheck == second.updateCheck &&
                 first.scale == second.scale && first.presetName == second.presetName,
             "view settings or preset name differ after save and restore");
    return 0;
}
