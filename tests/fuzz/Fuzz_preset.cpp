// A preset file as users share them: arbitrary bytes in the user's presets folder, then listed,
// loaded, saved again under another name, loaded back, and deleted through the preset manager.

#include "FuzzKit.h"
#include "FuzzTarget.h"

using namespace fuzzkit;

namespace
{
const juce::String fuzzedName { "Fuzzed" };
const juce::String copyName { "Fuzzed copy" };
const juce::Identifier uiModeProperty { "uiMode" };

int countInList (MeraxtorAudioProcessor& p, const juce::String& name)
{
    int n = 0;

    for (const auto& entry : p.listPresetNames())
    {
        if (entry.name == name)
        {
            require (!entry.factory, "a user preset is listed as a factory preset");
            ++n;
        }
    }

    return n;
}

struct Fixture
{
    Fixture()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.parameters.state.setProperty (uiModeProperty, "advanced", nullptr);
    }

    MeraxtorAudioProcessor processor;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    auto& p = fixture.processor;

    p.loadPresetByName ("Init");
    const auto file = userPresetFile (fuzzedName);

    // (replaceWithData deletes the file for no bytes)
    if (!(size == 0 ? file.deleteFile() && file.create().wasOk() : file.replaceWithData (data, size)))
        fail ("cannot write the preset file");

    require (countInList (p, fuzzedName) == 1, "the file is not listed once");

    const auto loaded = p.loadPresetByName (fuzzedName);
    requireParametersSane (p, "after loading");
    require (p.parameters.state.getProperty (uiModeProperty).toString() == "advanced",
             "loading a preset changed the view mode");
    require (p.getCurrentPresetName() == (loaded ? fuzzedName : juce::String ("Init")), "wrong current preset name");

    if (loaded)
    {
        // What was loaded saves and loads back to the same values, to within the rounding of a
        // skewed range's round trip through the file (the unit tests' own tolerance).
        const auto values = normalisedValues (p);
        require (p.saveUserPreset (copyName), "cannot save the loaded preset");
        p.loadPresetByName ("Init");
        require (p.loadPresetByName (copyName), "cannot load the saved copy");

        if (const auto d = describeDifference (values, normalisedValues (p), 1.0e-6f); d.isNotEmpty())
            fail ("the saved copy loads differently: " + d);

        require (p.deleteUserPreset (copyName), "cannot delete the copy");
    }

    require (p.deleteUserPreset (fuzzedName), "cannot delete the preset");
    require (!file.exists(), "the deleted file still exists");
    require (countInList (p, fuzzedName) == 0, "the deleted preset is still listed");
    require (!loaded || p.getCurrentPresetName() == "Init", "deleting the current preset kept its name");
    return 0;
}
