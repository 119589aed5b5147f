/*
 * Round-trips the hosted plug-in's state: values are set through the host's parameter interface,
 * saved with getStateInformation, loaded into an instance from makeInstance and compared as
 * normalised floats. Both tests run a block and pump messages before saving, and pump again after
 * restoring before they read anything. Parameters are addressed by index, so the tests depend on
 * the order of the list.
 */
#include "HostedPlugin.h"

#include <vector>

using namespace meraxtor::host;

namespace
{
// The position in the result is the host's parameter index, so the wrapper's bypass at 34 is
// compared along with the plug-in's own parameters.
std::vector<float> valuesOf (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;

    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());

    return values;
}

// Silence is enough here: a VST3 host hands parameter changes to the processor with a process
// call. The plug-in must already be prepared.
void processOneBlock (juce::AudioPluginInstance& plugin, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}
} // namespace

// A host saves the project with changed settings and opens it in a new instance.
TEST_F (HostedPluginTest, StateSurvivesSaveAndRestoreIntoANewInstance)
{
    struct Change
    {
        int index;
        // On the host's 0 to 1 scale, not in plain units: 0.25 on the five-step choice is 0.25 * 4
        // = step 1, "2x".
        float normalised;
    };

    // switches flipped, a skewed range, a signed range, the choice and the plug-in's own bypass
    const Change changes[] = {
        { 0, 0.0f },   // Character On
        { 2, 1.0f },   // Chaos On
        { 3, 0.75f },  // Drive
        { 16, 0.2f },  // Bias
        { 19, 0.6f },  // Attack
        { 21, 0.35f }, // Freq Focus
        { 23, 0.25f }, // Oversampling "2x"
        { 28, 0.9f },  // limiter Release
        { 33, 1.0f },  // Bypass
    };

    plugin->prepareToPlay (sampleRate, blockSize);
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 35);

    for (const auto& c : changes)
        params[c.index]->setValueNotifyingHost (c.normalised);

    processOneBlock (*plugin, blockSize);
    pumpMessages (50);

    const auto saved = valuesOf (*plugin);

    // Proves the changes arrived before the save, so a failure further down points at the restore.
    for (const auto& c : changes)
        EXPECT_NEAR (saved[(size_t) c.index], c.normalised, 1.0e-6f) << expectedParameters[c.index].name;

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    plugin->releaseResources();

    auto restored = makeInstance();
    ASSERT_NE (restored, nullptr);
    const auto fresh = valuesOf (*restored);
    ASSERT_EQ (fresh.size(), saved.size());

    // If a changed value equalled its default, a restore that did nothing would pass for that
    // parameter.
    for (const auto& c : changes)
        ASSERT_NE (fresh[(size_t) c.index], saved[(size_t) c.index]) << "a new instance starts from the defaults";

    restored->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (50);

    const auto after = valuesOf (*restored);
    ASSERT_EQ (after.size(), saved.size());

    // Covers the untouched parameters too, so a restore that disturbs one of them fails.
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (after[i], saved[i], 1.0e-6f)
            << "parameter " << i << " " << restored->getParameters()[(int) i]->getName (64);

    EXPECT_EQ (restored->getParameters()[23]->getCurrentValueAsText(), "2x");

    // and the restored instance saves the same settings again
    juce::MemoryBlock again;
    restored->getStateInformation (again);
    auto third = makeInstance();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int) again.getSize());
    pumpMessages (50);
    const auto thirdValues = valuesOf (*third);

    // Measured against the first save, not against the second instance, so the drift of two round
    // trips together must stay within the tolerance.
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (thirdValues[i], saved[i], 1.0e-6f) << "parameter " << i;
}

// The wrapper keeps its host bypass with the state, next to the plug-in's own settings.
TEST_F (HostedPluginTest, HostBypassIsRestoredWithTheState)
{
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    hostBypass->setValueNotifyingHost (1.0f);
    plugin->prepareToPlay (sampleRate, blockSize);
    processOneBlock (*plugin, blockSize);
    pumpMessages (50);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->releaseResources();

    auto restored = makeInstance();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (50);

    ASSERT_NE (restored->getBypassParameter(), nullptr);
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (restored->getParameters()[33]->getValue(), 0.0f) << "the plug-in's own bypass is a separate parameter";
}
