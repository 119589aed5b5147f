/*
 * Calls the handlers behind the page's native functions directly from C++, with a real processor
 * and no browser. A test passes the arguments as an array of juce::var together with a completion,
 * then checks the answer and what changed in the processor. Several tests reuse one processor or
 * one Answer from call to call, so earlier steps decide later expectations and cannot be reordered
 * freely. The learn tests drive time themselves through runTimerTick, and the last test reaches
 * handlers through the web view options, by their registered names.
 */
#include "../../processor/StateTestKit.h"
#include "EditorTestKit.h"

#include "NativeFunctions.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PresetManager.h"
#include "UpdateCheck.h"

#include <cmath>
#include <limits>

using namespace NativeFunctions;

namespace
{
// Counts a native function's completions and keeps the last answer.
struct Answer
{
    // The returned function keeps a pointer to this Answer, so the Answer must stay alive and in
    // place until the handler has completed. That matters for learnBegin, which completes in a
    // later call.
    Completion completion()
    {
        return [this] (juce::var v)
        {
            ++calls;
            value = std::move (v);
        };
    }

    // Counts across every handler given this Answer, so a test that reuses one expects the running
    // total, while value holds just the latest result.
    int calls = 0;
    juce::var value;
};

// Names come out in the order in which they were added to the object, so comparing with split()
// checks the order as well as the set. A value that is no object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            keys.add (property.name.toString());

    return keys;
}

// No quote characters are set, so each space separates. Two spaces in a row would give an empty
// entry and fail the comparison.
juce::StringArray split (const char* text)
{
    return juce::StringArray::fromTokens (text, " ", "");
}

// Every native function runs on the message thread; the processor's timer and the attachments
// need the framework's message manager.
class NativeFunctionTest : public ::testing::Test
{
protected:
    // Runs once, before the first processor exists. The thread that first asks for the message
    // manager becomes the message thread, and the cases then run on that same thread.
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }

    // The folder is emptied before the processor is built, so a case starts with the factory
    // presets alone, whatever an earlier run left behind.
    void SetUp() override
    {
        presetsFolder().deleteRecursively();
        processor = std::make_unique<MeraxtorAudioProcessor>();
    }

    // The processor goes first, so nothing of it is still at work when its folder is deleted. The
    // member home outlives this call, so presetsFolder() still resolves inside the case's own
    // documents folder.
    void TearDown() override
    {
        processor.reset();
        presetsFolder().deleteRecursively();
    }

    // Each case has a documents folder of its own: ctest runs the cases side by side.
    statekit::ScopedHome home;
    // Declared after home and therefore destroyed before it, should a processor still exist at
    // that point.
    std::unique_ptr<MeraxtorAudioProcessor> processor;
};
} // namespace

// The levels rest at -100, the clip values at 0 and the two loudness values at -200. These numbers
// are exact in single precision, so they can be compared without a tolerance.
TEST_F (NativeFunctionTest, MetersOfAFreshProcessorAreAtTheirFloorsInWireOrder)
{
    Answer answer;
    handleGetMeters (*processor, {}, answer.completion());

    ASSERT_EQ (answer.calls, 1);
    EXPECT_EQ (keysOf (answer.value),
               split ("inL inR outL outR clipL clipR waveIn waveOut lufsI lufsS truePeak clipDb"));

    for (const auto* key : { "inL", "inR", "outL", "outR", "waveIn", "waveOut", "truePeak" })
        EXPECT_EQ ((double) answer.value[key], -100.0) << key;

    for (const auto* key : { "clipL", "clipR", "clipDb" })
        EXPECT_EQ ((double) answer.value[key], 0.0) << key;

    EXPECT_EQ ((double) answer.value["lufsI"], -200.0);
    EXPECT_EQ ((double) answer.value["lufsS"], -200.0);
}

// Writes the meter atomics directly instead of running audio, then reads them back through the
// handler.
TEST_F (NativeFunctionTest, MetersReadEachAtomicAndTakeTheLargerClip)
{
    processor->meterInL = -3.25f;
    processor->meterOutR = -0.1f;
    processor->meterClipL = 1.5f;
    processor->meterClipR = 4.75f;
    processor->meterLufsS = -14.2f;

    Answer answer;
    // Arguments that this function has no use for must neither disturb the answer nor stop it from
    // completing.
    handleGetMeters (*processor, { 1, "ignored" }, answer.completion());

    ASSERT_EQ (answer.calls, 1);
    EXPECT_EQ ((double) answer.value["inL"], (double) -3.25f);
    // The meter is a float, and -0.1f widened to double is not the double -0.1. The expected value
    // takes the same path so that an exact comparison holds.
    EXPECT_EQ ((double) answer.value["outR"], (double) -0.1f);
    EXPECT_EQ ((double) answer.value["lufsS"], (double) -14.2f);
    EXPECT_EQ ((double) answer.value["clipDb"], 4.75);

    // The right side was larger before, 4.75 against 1.5. Now the left is, 6.0 against 4.75, so an
    // answer built from one side alone fails one of the two checks.
    processor->meterClipL = 6.0f;
    handleGetMeters (*processor, {}, answer.completion());
    EXPECT_EQ ((double) answer.value["clipDb"], 6.0);
}

// On/off parameters must arrive as bool, oversampling as int and clipDrive as double, since the
// page sees these types. The type is checked beside the value because a var converts silently
// between them.
TEST_F (NativeFunctionTest, AllParamsListsEveryParameterWithItsKindOfValue)
{
    statekit::set (*processor, Params::clipDrive, 7.5f);
    statekit::set (*processor, Params::chaosOn, 1.0f);
    statekit::set (*processor, Params::oversampling, 4.0f);

    Answer answer;
    handleGetAllParams (*processor, {}, answer.completion());
    ASSERT_EQ (answer.calls, 1);

    const auto keys = keysOf (answer.value);
    ASSERT_EQ (keys.size(), 34);
    EXPECT_EQ (keys[0], "charOn");
    EXPECT_EQ (keys[33], "bypass");

    // Together with the fixed count of keys, this loop catches a parameter that was added to the
    // processor but not to the answer.
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        EXPECT_TRUE (keys.contains (ranged->getParameterID()));
    }

    EXPECT_TRUE (answer.value["charOn"].isBool());
    EXPECT_TRUE ((bool) answer.value["charOn"]);
    EXPECT_TRUE ((bool) answer.value["chaosOn"]);
    EXPECT_FALSE ((bool) answer.value["bypass"]);
    EXPECT_TRUE (answer.value["oversampling"].isInt());
    EXPECT_EQ ((int) answer.value["oversampling"], 4);
    EXPECT_TRUE (answer.value["clipDrive"].isDouble());
    EXPECT_NEAR ((double) answer.value["clipDrive"], 7.5, 1.0e-5);
    EXPECT_EQ ((double) answer.value["punchFocus"], 20.0);

    // The default through the normalised value and back, in single precision.
    auto* ceiling = processor->parameters.getParameter (Params::clipCeiling);
    const auto roundTrip = (double) ceiling->convertFrom0to1 (ceiling->convertTo0to1 (-0.3f));
    EXPECT_EQ ((double) answer.value["clipCeiling"], roundTrip);
    // The exact check above compares two results of the same conversion. If the range cut off
    // -0.3, both could agree on another number, and this check would show it.
    EXPECT_NEAR ((double) answer.value["clipCeiling"], -0.3, 1.0e-5);
}

// Pins the names and their order, the starting values and the types that the page receives when it
// opens.
TEST_F (NativeFunctionTest, ViewStateOfAFreshProcessor)
{
    Answer answer;
    handleGetViewState (*processor, {}, answer.completion());
    ASSERT_EQ (answer.calls, 1);

    EXPECT_EQ (keysOf (answer.value),
               split ("easyMode scalePercent designWidth designHeight sampleRate version abSlot update updateCheck"));
    EXPECT_TRUE (answer.value["easyMode"].isBool());
    EXPECT_TRUE ((bool) answer.value["easyMode"]);
    EXPECT_EQ ((int) answer.value["scalePercent"], 100);
    EXPECT_EQ ((int) answer.value["designWidth"], 1220);
    EXPECT_EQ ((int) answer.value["designHeight"], 1008);
    EXPECT_EQ ((double) answer.value["sampleRate"], 44100.0);
    // The version is spelled out here, so it has to be changed together with the plug-in's
    // version.
    EXPECT_EQ (answer.value["version"].toString(), "0.4.5");
    EXPECT_EQ ((int) answer.value["abSlot"], 0);
    // A void var converts to text as well, so the type is checked separately from the content.
    EXPECT_TRUE (answer.value["update"].isString());
    EXPECT_EQ (answer.value["update"].toString(), "");
    EXPECT_TRUE ((bool) answer.value["updateCheck"]);

    // Before any prepareToPlay the answer is 44100; afterwards it has to follow the rate given by
    // the host.
    processor->prepareToPlay (96000.0, 256);
    handleGetViewState (*processor, {}, answer.completion());
    EXPECT_EQ ((double) answer.value["sampleRate"], 96000.0);
}

TEST_F (NativeFunctionTest, EditorScaleClampsConvertsAndSizesBothSides)
{
    // One percent argument as the page might send it, the whole percent that must be stored, and
    // the editor size that follows from it.
    struct Case
    {
        juce::var percent;
        int stored, width, height;
    };

    // The percent is limited to 50..200 and cut to a whole number before the size is computed:
    // 87.9 becomes 87, giving 1061.4 by 876.96 and so 1061 by 877. "abc" converts to 0 and true to
    // 1, and both end at 50. 4294967396 is 2^32 + 100, which would wrap to 100 in an int, so it
    // must be limited first. The NaN row expects 50 because the row before it left 50; keep those
    // two together.
    const Case cases[] = {
        { 100, 100, 1220, 1008 },
        { 70, 70, 854, 706 },
        { 87.9, 87, 1061, 877 },
        { 30, 50, 610, 504 },
        { 250, 200, 2440, 2016 },
        { "150", 150, 1830, 1512 },
        { "abc", 50, 610, 504 },
        { true, 50, 610, 504 },
        { 55, 55, 671, 554 },
        { 75, 75, 915, 756 },
        { -1.0e9, 50, 610, 504 },
        // beyond int's range and infinities are limited too; NaN changes nothing
        { std::numeric_limits<double>::infinity(), 200, 2440, 2016 },
        { 1.0e300, 200, 2440, 2016 },
        { (juce::int64) 4294967396, 200, 2440, 2016 },
        { -std::numeric_limits<double>::infinity(), 50, 610, 504 },
        { std::numeric_limits<double>::quiet_NaN(), 50, 610, 504 },
    };

    juce::Component editor;
    // The position is off the origin so that the checks below also show that scaling changes the
    // size and leaves the top left corner where it was.
    editor.setBounds (12, 34, 1220, 1008);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent.toString().toStdString());
        Answer answer;
        handleSetEditorScale (*processor, editor, { c.percent }, answer.completion());

        EXPECT_EQ (answer.calls, 1);
        EXPECT_TRUE (answer.value.isVoid());
        EXPECT_EQ (processor->uiScalePercent.load(), c.stored);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (12, 34, c.width, c.height));
    }

    // Without an argument nothing changes.
    const auto before = editor.getBounds();
    Answer answer;
    handleSetEditorScale (*processor, editor, {}, answer.completion());
    EXPECT_EQ (answer.calls, 1);
    EXPECT_EQ (editor.getBounds(), before);
    EXPECT_EQ (processor->uiScalePercent.load(), 50);

    // Every percent gives p 1220/100 by p 1008/100, each rounded, within all four of the editor's
    // limits, reaching the lower ones at 50 % and the upper ones at 200 %.
    using Editor = MeraxtorAudioProcessorEditor;

    for (int p = 50; p <= 200; ++p)
    {
        SCOPED_TRACE (p);
        const auto size = editorBoundsForScale (p);
        // The way halves are rounded plays no part here: 12.2 p always lands on a multiple of 0.2
        // and 10.08 p on a multiple of 0.04, so neither can end in .5.
        EXPECT_EQ (size.getWidth(), juce::roundToInt (p * 1220.0 / 100.0));
        EXPECT_EQ (size.getHeight(), juce::roundToInt (p * 1008.0 / 100.0));
        EXPECT_GE (size.getWidth(), Editor::minWidth);
        EXPECT_LE (size.getWidth(), Editor::maxWidth);
        EXPECT_GE (size.getHeight(), Editor::minHeight);
        EXPECT_LE (size.getHeight(), Editor::maxHeight);
    }

    // This fixes the limits at 610 by 504 and 2440 by 2016. A change to the design size or to the
    // range of percents has to be carried into the editor's limits too.
    EXPECT_EQ (editorBoundsForScale (50).getWidth(), Editor::minWidth);
    EXPECT_EQ (editorBoundsForScale (50).getHeight(), Editor::minHeight);
    EXPECT_EQ (editorBoundsForScale (200).getWidth(), Editor::maxWidth);
    EXPECT_EQ (editorBoundsForScale (200).getHeight(), Editor::maxHeight);
}

TEST_F (NativeFunctionTest, SwitchesTakeVarBooleanConversions)
{
    struct Case
    {
        juce::var value;
        bool expected;
    };

    // Numbers are true when they differ from zero, without being cut to an integer first, hence
    // 0.25 is true. Text is true for a non-zero number, "true" or "yes", whatever the case and
    // surrounding spaces. A void value that is passed counts as false and is stored, unlike a call
    // with no argument at all, which changes nothing.
    const Case cases[] = {
        { false, false }, { true, true },    { 0, false },     { 2, true },     { 0.25, true }, { "0", false },
        { "1", true },    { " Yes ", true }, { "TRUE", true }, { "no", false }, { "", false },  { juce::var(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString().toStdString());

        // Starting from the opposite value makes each row prove a write; otherwise a handler that
        // did nothing could pass.
        processor->easyMode = !c.expected;
        Answer easy;
        handleSetEasyMode (*processor, { c.value }, easy.completion());
        EXPECT_EQ (easy.calls, 1);
        EXPECT_TRUE (easy.value.isVoid());
        EXPECT_EQ (processor->easyMode.load(), c.expected);

        processor->updateCheckEnabled = !c.expected;
        Answer update;
        handleSetUpdateCheck (*processor, { c.value }, update.completion());
        EXPECT_EQ (update.calls, 1);
        EXPECT_EQ (processor->updateCheckEnabled.load(), c.expected);
    }

    // No argument: unchanged.
    processor->easyMode = false;
    processor->updateCheckEnabled = false;
    Answer answer;
    handleSetEasyMode (*processor, {}, answer.completion());
    handleSetUpdateCheck (*processor, {}, answer.completion());
    EXPECT_EQ (answer.calls, 2);
    EXPECT_FALSE (processor->easyMode.load());
    EXPECT_FALSE (processor->updateCheckEnabled.load());
}

// Follows the switch into the saved state: easyMode false has to appear as the uiMode attribute
// "advanced".
TEST_F (NativeFunctionTest, AdvancedModeIsSavedWithTheState)
{
    Answer answer;
    handleSetEasyMode (*processor, { false }, answer.completion());

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    // getXmlFromBinary gives null for a block it cannot read, so the test stops here instead of
    // dereferencing it.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("uiMode"), "advanced");
}

TEST_F (NativeFunctionTest, SwitchingChecksOffKeepsAVersionAlreadyFound)
{
    {
        // Puts a found version into the record without any network check. The record is written
        // under its lock, and the enclosing braces release it before the handlers run.
        const auto& record = processor->getUpdateRecord();
        const juce::ScopedLock lock (record->lock);
        record->latestVersion = "0.9.1";
    }

    Answer answer;
    handleSetUpdateCheck (*processor, { false }, answer.completion());
    handleGetViewState (*processor, {}, answer.completion());

    EXPECT_FALSE ((bool) answer.value["updateCheck"]);
    EXPECT_EQ (answer.value["update"].toString(), "0.9.1");
}

TEST_F (NativeFunctionTest, AbSlotClampsAndAlwaysAnswersTheActiveSlot)
{
    // The arguments of one call and the slot that must be both answered and active afterwards.
    struct Case
    {
        juce::Array<juce::var> args;
        int answer;
    };

    // The rows run in order on one processor and build on each other. An empty call reports the
    // slot left by the row before, so it gives 0 at first and 1 later, and NaN keeps the 1 set by
    // infinity. Other values are cut to whole numbers and limited to 0..1: -2 gives 0, 7 gives 1
    // and 0.9 gives 0.
    const Case cases[] = {
        { {}, 0 },
        { { 1 }, 1 },
        { { 1 }, 1 },
        { {}, 1 },
        { { -2 }, 0 },
        { { 7 }, 1 },
        { { "0" }, 0 },
        { { 0.9 }, 0 },
        { { std::numeric_limits<double>::infinity() }, 1 },
        { { std::numeric_limits<double>::quiet_NaN() }, 1 },
        { { -std::numeric_limits<double>::infinity() }, 0 },
        { { (juce::int64) 4294967297 }, 1 },
    };

    for (const auto& c : cases)
    {
        Answer answer;
        handleAbSetSlot (*processor, c.args, answer.completion());
        EXPECT_EQ (answer.calls, 1);
        EXPECT_TRUE (answer.value.isInt());
        EXPECT_EQ ((int) answer.value, c.answer);
        EXPECT_EQ (processor->getCurrentAbSlot(), c.answer);
    }
}

// Gives each slot its own drive, 9 in slot 0 and -4 in slot 1, and goes back and forth. Edits must
// stay with the slot that was active when they were made, so slot 1 still shows 0 on the first
// switch.
TEST_F (NativeFunctionTest, AbSlotSwapsTheParameterState)
{
    Answer answer;
    statekit::set (*processor, Params::clipDrive, 9.0f);
    handleAbSetSlot (*processor, { 1 }, answer.completion());
    EXPECT_NEAR (statekit::get (*processor, Params::clipDrive), 0.0f, 1.0e-5f);

    statekit::set (*processor, Params::clipDrive, -4.0f);
    handleAbSetSlot (*processor, { 0 }, answer.completion());
    EXPECT_NEAR (statekit::get (*processor, Params::clipDrive), 9.0f, 1.0e-4f);
    handleAbSetSlot (*processor, { 1 }, answer.completion());
    EXPECT_NEAR (statekit::get (*processor, Params::clipDrive), -4.0f, 1.0e-4f);
}

TEST (NativeFunctions, AccountPageOpensTheServersAccountAddress)
{
    juce::Array<juce::URL> opened;
    // The opener is handed in, so the test records the address instead of starting a browser.
    const UrlOpener recorder = [&opened] (const juce::URL& url) { opened.add (url); };

    Answer answer;
    // The page passes an address of its own, which must have no influence: the target comes from
    // UpdateServer alone.
    handleOpenAccountPage (recorder, { "https://elsewhere.invalid/" }, answer.completion());

    EXPECT_EQ (answer.calls, 1);
    EXPECT_TRUE (answer.value.isVoid());
    ASSERT_EQ (opened.size(), 1);
    // With true, toString includes any query parameters, so an address with something appended
    // would not match.
    EXPECT_EQ (opened[0].toString (true), UpdateServer::serverRoot() + "/account.php");
    EXPECT_EQ (accountPageUrl().toString (true), UpdateServer::accountPageUrl());
}

// A component that was never put on the desktop has no window to hand the focus to. The call must
// still complete, or the page would wait for its answer forever.
TEST (NativeFunctions, KeyboardHandBackWithoutAWindowOnlyCompletes)
{
    juce::Component editor;
    Answer answer;
    handleReleaseKeyboardFocus (editor, {}, answer.completion());
    EXPECT_EQ (answer.calls, 1);
    EXPECT_TRUE (answer.value.isVoid());
}

//==============================================================================
TEST_F (NativeFunctionTest, PresetInfoListsFactoryThenUserPresets)
{
    // Factory presets come first, with Init at the head, and user presets follow them sorted by
    // name.
    Answer answer;
    handleGetPresets (*processor, { "ignored" }, answer.completion());
    ASSERT_EQ (answer.calls, 1);

    EXPECT_EQ (keysOf (answer.value), split ("current presets folder"));
    EXPECT_EQ (answer.value["current"].toString(), "Init");
    EXPECT_EQ (answer.value["folder"].toString(), presetsFolder().getFullPathName());

    // Points into the array held by answer.value, which the next completion replaces. That is why
    // the list is fetched again after saving instead of being read through this pointer.
    const auto* presets = answer.value["presets"].getArray();
    ASSERT_NE (presets, nullptr);
    ASSERT_EQ (presets->size(), 24);
    EXPECT_EQ (keysOf (presets->getFirst()), split ("name factory category"));
    EXPECT_EQ (presets->getFirst()["name"].toString(), "Init");
    EXPECT_TRUE ((bool) presets->getFirst()["factory"]);

    // Saved out of order and in mixed case: ignoring case gives alpha, Beta, gamma, while a plain
    // character sort would put Beta first. Beta is saved last and so becomes the current preset.
    for (const auto* name : { "gamma", "alpha", "Beta" })
        handleSavePreset (*processor, { name }, answer.completion());

    const auto* after = answer.value["presets"].getArray();
    ASSERT_EQ (after->size(), 27);
    EXPECT_EQ ((*after)[24]["name"].toString(), "alpha");
    EXPECT_EQ ((*after)[25]["name"].toString(), "Beta");
    EXPECT_EQ ((*after)[26]["name"].toString(), "gamma");
    EXPECT_FALSE ((bool) (*after)[26]["factory"]);
    EXPECT_EQ ((*after)[26]["category"].toString(), "");
    EXPECT_EQ (answer.value["current"].toString(), "Beta");
}

TEST_F (NativeFunctionTest, PresetOperationsAlwaysAnswerTheRefreshedInfo)
{
    Answer answer;

    // Refused: a factory name, and calls without an argument.
    handleSavePreset (*processor, { "Init" }, answer.completion());
    // A refused call still answers with the full info, so the page can redraw from any answer; the
    // list simply stays at 24.
    EXPECT_EQ (answer.value["presets"].getArray()->size(), 24);
    handleSavePreset (*processor, {}, answer.completion());
    handleLoadPreset (*processor, {}, answer.completion());
    handleDeletePreset (*processor, {}, answer.completion());
    EXPECT_EQ (answer.calls, 4);
    EXPECT_EQ (answer.value["current"].toString(), "Init");

    // Saving, loading and deleting a user preset.
    statekit::set (*processor, Params::clipDrive, 6.0f);
    // Factory names are matched with their case: "Init" was refused above, but "init" is accepted
    // as a user preset.
    handleSavePreset (*processor, { "init" }, answer.completion());
    EXPECT_EQ (answer.value["current"].toString(), "init");
    EXPECT_TRUE (userPresetFile ("init").existsAsFile());

    // Moves the drive away from the saved 6 so that the load has something to restore.
    statekit::set (*processor, Params::clipDrive, -2.0f);
    handleLoadPreset (*processor, { "init" }, answer.completion());
    EXPECT_NEAR (statekit::get (*processor, Params::clipDrive), 6.0f, 1.0e-4f);

    // An unknown name leaves the current preset as it was and still answers.
    handleLoadPreset (*processor, { "no such preset" }, answer.completion());
    EXPECT_EQ (answer.value["current"].toString(), "init");

    // Deleting the current preset sets the name back to Init but does not load Init: the drive
    // stays at 6, so the sound does not jump.
    handleDeletePreset (*processor, { "init" }, answer.completion());
    EXPECT_EQ (answer.value["current"].toString(), "Init");
    EXPECT_FALSE (userPresetFile ("init").existsAsFile());
    EXPECT_NEAR (statekit::get (*processor, Params::clipDrive), 6.0f, 1.0e-4f);
    EXPECT_EQ (answer.value["presets"].getArray()->size(), 24);
    EXPECT_EQ (answer.calls, 8);
}

// A save that cannot be written is told to the page; a name the plug-in does not take is not.
TEST_F (NativeFunctionTest, ASaveThatCannotBeWrittenIsReported)
{
    // The saveFailed key appears once a write was attempted, false on success and true on failure.
    // For a refused name the key is absent, which lets the page tell the two apart.
    Answer answer;
    handleSavePreset (*processor, { "Mine" }, answer.completion());
    EXPECT_EQ (keysOf (answer.value), split ("current presets folder saveFailed"));
    EXPECT_FALSE ((bool) answer.value["saveFailed"]);

    handleSavePreset (*processor, { "Init" }, answer.completion());
    EXPECT_EQ (keysOf (answer.value), split ("current presets folder"));

    // a file where the folder should be: nothing can be written there, whoever runs the test
    ASSERT_TRUE (presetsFolder().deleteRecursively());
    ASSERT_TRUE (presetsFolder().replaceWithText ("not a folder"));
    handleSavePreset (*processor, { "Other" }, answer.completion());
    EXPECT_EQ (keysOf (answer.value), split ("current presets folder saveFailed"));
    EXPECT_TRUE ((bool) answer.value["saveFailed"]);
    // A failed save must not take over the current name. It stays "Mine", although that preset's
    // file went with the deleted folder.
    EXPECT_EQ (answer.value["current"].toString(), "Mine");
    EXPECT_EQ (answer.calls, 3);
}

//==============================================================================
// A NaN has no text of its own: it names no preset.
TEST_F (NativeFunctionTest, ANaNIsNoPresetName)
{
    const juce::var nan (std::numeric_limits<double>::quiet_NaN());
    Answer answer;
    handleSavePreset (*processor, { nan }, answer.completion());
    EXPECT_EQ (answer.calls, 1);

    // Searches the whole list for user entries instead of a certain name, since a preset saved by
    // mistake could carry whatever text the NaN was turned into.
    for (const auto& entry : processor->listPresetNames())
        EXPECT_TRUE (entry.factory) << entry.name;

    handleLoadPreset (*processor, { nan }, answer.completion());
    EXPECT_EQ (processor->getCurrentPresetName(), "Init");
}

TEST_F (NativeFunctionTest, LearnApplyClampsAndIgnoresWhatIsNoNumber)
{
    // The arguments of one call and the drive expected afterwards, which for ignored input is the
    // drive from the row before.
    struct Case
    {
        juce::Array<juce::var> args;
        float expected;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // The drive is limited to -24..24. Text is read up to where its number ends, so "3.5dB" gives
    // 3.5 and "x" gives 0. The row with 5.0 sets the value that the empty, NaN and infinite rows
    // must leave alone, so it has to stay ahead of them. Infinity is ignored here, whereas the
    // scale and slot functions limit it; 1.0e300 is finite and becomes 24.
    const Case cases[] = {
        { { 2.5 }, 2.5f },  { { 30 }, 24.0f }, { { -30 }, -24.0f }, { { "3.5dB" }, 3.5f },
        { { true }, 1.0f }, { { "x" }, 0.0f }, { { 5.0 }, 5.0f },   { {}, 5.0f },
        { { nan }, 5.0f },  { { inf }, 5.0f }, { { -inf }, 5.0f },  { { 1.0e300 }, 24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.isEmpty() ? "none" : c.args[0].toString().toStdString());
        Answer answer;
        handleLearnApply (*processor, c.args, answer.completion());
        EXPECT_EQ (answer.calls, 1);
        EXPECT_TRUE (answer.value.isVoid());
        EXPECT_NEAR (statekit::get (*processor, Params::clipDrive), c.expected, 1.0e-4f);
        // getValue reads the normalised value held by the parameter, which must stay finite
        // whatever the page sends.
        EXPECT_TRUE (std::isfinite (processor->parameters.getParameter (Params::clipDrive)->getValue()));
    }
}

// At most one learn request is pending. A new one completes the older with a void value, and a
// cancel completes the pending one before it answers itself, so no caller is left waiting.
TEST_F (NativeFunctionTest, LearnBeginCompletesOnceWhenCancelledOrReplaced)
{
    std::vector<juce::String> order;
    Answer first, second, cancel;

    // Wraps an Answer's completion so that the name is noted first. The separate counters cannot
    // show which completion came first; the shared list can.
    auto track = [&order] (Answer& answer, const char* name)
    {
        return [&order, &answer, name] (juce::var v)
        {
            order.push_back (name);
            answer.completion() (std::move (v));
        };
    };

    handleLearnBegin (*processor, {}, track (first, "first"));
    EXPECT_EQ (first.calls, 0);

    handleLearnBegin (*processor, {}, track (second, "second"));
    EXPECT_EQ (first.calls, 1);
    EXPECT_TRUE (first.value.isVoid());
    EXPECT_EQ (second.calls, 0);

    handleLearnCancel (*processor, {}, track (cancel, "cancel"));
    EXPECT_EQ (second.calls, 1);
    EXPECT_TRUE (second.value.isVoid());
    EXPECT_EQ (order, (std::vector<juce::String> { "first", "second", "cancel" }));

    // Idle: a cancel only completes, nothing runs later.
    handleLearnCancel (*processor, {}, cancel.completion());
    // Runs longer than the 100 ticks within which a measurement ends in the tests below, so a
    // request that was still alive would complete a second time here.
    for (int tick = 0; tick < 120; ++tick)
        processor->runTimerTick();

    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (cancel.calls, 2);
}

// Feeds noise through the processor between timer ticks and waits for the proposal. One tick gets
// 4 blocks of 512 samples, so 100 ticks cover 204800 samples, about 4.3 seconds at 48 kHz.
TEST_F (NativeFunctionTest, LearnBeginAnswersTheProposedDriveAfterTheMeasurement)
{
    constexpr int blockSize = 512;
    processor->prepareToPlay (48000.0, blockSize);
    statekit::set (*processor, Params::clipDrive, 12.0f);

    Answer answer;
    handleLearnBegin (*processor, {}, answer.completion());

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // A fixed seed gives the same noise on every run.
    juce::Random random (1234);

    for (int tick = 0; tick < 100; ++tick)
    {
        // Checked before each tick, so the answer may not arrive within the first 99 ticks and, by
        // the check after the loop, must have arrived with the 100th.
        EXPECT_EQ (answer.calls, 0);

        for (int b = 0; b < 4; ++b)
        {
            // The block is filled anew each time because processBlock writes its output into the
            // same buffer. The samples lie between -0.9 and 0.9.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));

            processor->processBlock (block, midi);
        }

        processor->runTimerTick();
    }

    ASSERT_EQ (answer.calls, 1);
    EXPECT_EQ (keysOf (answer.value), split ("drive"));
    EXPECT_TRUE (answer.value["drive"].isDouble());
    // Just the range is checked, as the exact proposal depends on the measurement. A negative
    // drive is never answered, because a result below zero stands for no value.
    EXPECT_GE ((double) answer.value["drive"], 0.0);
    EXPECT_LE ((double) answer.value["drive"], 24.0);
}

// The timer runs but no block is processed. The request must still end within 100 ticks, with a
// void value instead of a drive, so the page is not left waiting.
TEST_F (NativeFunctionTest, LearnWithoutAudioCompletesWithNothing)
{
    Answer answer;
    handleLearnBegin (*processor, {}, answer.completion());

    for (int tick = 0; tick < 100; ++tick)
        processor->runTimerTick();

    EXPECT_EQ (answer.calls, 1);
    EXPECT_TRUE (answer.value.isVoid());
}

// The sign alone decides: -0.001 already means no value, not just -1, while 0 is a real proposal
// and must reach the page as an object with a drive.
TEST (NativeFunctions, LearnResultBelowZeroIsNoValue)
{
    const std::pair<float, bool> cases[] = { { -1.0f, false }, { -0.001f, false }, { 0.0f, true }, { 17.25f, true } };

    for (const auto& [result, hasDrive] : cases)
    {
        Answer answer;
        deliverLearnResult (answer.completion(), result);
        EXPECT_EQ (answer.calls, 1);
        EXPECT_EQ (answer.value.isObject(), hasDrive);

        if (hasDrive)
        {
            EXPECT_EQ ((double) answer.value["drive"], (double) result);
        }
    }
}

//==============================================================================
TEST_F (NativeFunctionTest, TheOptionsRegisterTheSixteenFunctionsBoundToThisProcessor)
{
    // One relay for each parameter, by kind: 23 sliders, 1 combo box and 10 toggles make the 34
    // parameters that getAllParams lists. A new parameter changes one of these counts and the
    // totals of listeners below.
    auto sliders = MeraxtorAudioProcessorEditor::makeSliderRelays (Params::sliderParameterIds());
    auto combos = MeraxtorAudioProcessorEditor::makeComboBoxRelays (Params::choiceParameterIds());
    auto toggles = MeraxtorAudioProcessorEditor::makeToggleButtonRelays (Params::toggleParameterIds());
    EXPECT_EQ (sliders.size(), 23u);
    EXPECT_EQ (combos.size(), 1u);
    EXPECT_EQ (toggles.size(), 10u);
    EXPECT_TRUE (MeraxtorAudioProcessorEditor::makeSliderRelays ({}).empty());

    juce::Component editor;
    const auto options =
        MeraxtorAudioProcessorEditor::createWebViewOptions (editor, *processor, sliders, combos, toggles);

    EXPECT_EQ (options.getBackend(), juce::WebBrowserComponent::Options::Backend::webview2);
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_FALSE (options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_TRUE (options.getUserAgent().isEmpty());
    EXPECT_TRUE (options.getUserScripts().isEmpty());

    // The relays announce themselves to the page; the editor adds no data of its own.
    for (const auto& [key, value] : options.getInitialisationData())
        EXPECT_TRUE (key.startsWith ("__juce__")) << key;
    ASSERT_TRUE (options.getAllowedOrigin().has_value());
    // Browsers write an origin without a trailing slash, so an address that ends in one would
    // never match as an origin.
    EXPECT_FALSE (options.getAllowedOrigin()->endsWith ("/"));
    EXPECT_NE (options.getResourceProvider(), nullptr);
    // Each of the 34 relays brings one event listener and one lifetime listener; a relay left out
    // of the options would leave its control on the page without a connection.
    EXPECT_EQ (options.getEventListeners().size(), 34u);
    EXPECT_EQ (options.getLifetimeListeners().size(), 34u);

    juce::StringArray names;
    for (const auto& entry : options.getNativeFunctions())
        names.add (entry.first.toString());

    // The order in which the functions are stored does not matter to the page, so both lists are
    // sorted and the names alone are compared. An extra name fails as much as an absent one.
    names.sort (false);
    // The pieces are joined into one literal, so each but the last must end in a space to keep
    // neighbouring names apart.
    auto expected = split ("getMeters getAllParams getViewState setEditorScale setEasyMode releaseKeyboardFocus "
                           "openAccountPage abSetSlot setUpdateCheck getPresets loadPreset savePreset deletePreset "
                           "learnBegin learnApply learnCancel");
    expected.sort (false);
    EXPECT_EQ (names, expected);

    // The registered functions act on this processor and this editor.
    Answer answer;
    // Goes through the registered entry, as a call from the page would. 75 % of 1220 gives the
    // width of 915, which shows that the entry is bound to this editor and not just to the
    // processor.
    options.getNativeFunctions().at ("setEditorScale") ({ 75 }, answer.completion());
    EXPECT_EQ (processor->uiScalePercent.load(), 75);
    EXPECT_EQ (editor.getWidth(), 915);
    options.getNativeFunctions().at ("abSetSlot") ({ 1 }, answer.completion());
    EXPECT_EQ ((int) answer.value, 1);
    EXPECT_EQ (answer.calls, 2);

    // The root path must deliver the page itself, with a type that the browser displays as HTML.
    const auto page = options.getResourceProvider() ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html");
}
