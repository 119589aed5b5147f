/*
 * Checks the processor's outward contract: its parameters, id lists, raw value readers, bus
 * layouts and fixed answers to the host. One constant table holds the expected parameters; the
 * first test walks it by index beside a newly built processor, and the id list test uses it again
 * as the full set of ids. The reader test needs no processor, since it calls static functions on
 * atomics of its own. No test hands state to another.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Selects the JUCE parameter class a row must have, and with it the columns that are compared.
// Only Continuous checks min, max and skew.
enum class Kind
{
    Switch,
    Continuous,
    Choice
};

struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // Plain units such as dB, ms or a choice index, not the 0 to 1 form that hosts use. For the
    // Choice row these numbers are not compared; that case holds its own expected index.
    float min, max, skew, defaultValue;
    const char* label;
};

// The parameter table in creation order.
const Row table[] = {
    { "charOn", "Character On", Kind::Switch, 0, 1, 1, 1, "" },
    { "punchOn", "Punch Memory On", Kind::Switch, 0, 1, 1, 1, "" },
    { "chaosOn", "Chaos On", Kind::Switch, 0, 1, 1, 0, "" },
    { "clipDrive", "Drive", Kind::Continuous, -24, 24, 1, 0, "dB" },
    { "clipCeiling", "Ceiling", Kind::Continuous, -12, 0, 1, -0.3f, "dBTP" },
    { "clipSoftness", "Softness", Kind::Continuous, 0, 100, 1, 25, "%" },
    { "clipStereoLink", "Stereo Link", Kind::Continuous, 0, 100, 1, 100, "%" },
    { "clipMix", "Mix", Kind::Continuous, 0, 100, 1, 100, "%" },
    { "targetOn", "Clip Target On", Kind::Switch, 0, 1, 1, 0, "" },
    { "targetAmount", "Target", Kind::Continuous, 0.1f, 6, 1, 1, "dB" },
    { "targetSpeed", "Response", Kind::Continuous, 0, 100, 1, 40, "%" },
    { "targetMaxDrive", "Max Drive", Kind::Continuous, 0, 24, 1, 12, "dB" },
    { "charMorph", "Character Morph", Kind::Continuous, 0, 100, 1, 0, "%" },
    { "charColor", "Color", Kind::Continuous, 0, 100, 1, 25, "%" },
    { "charAsymmetry", "Asymmetry", Kind::Continuous, 0, 100, 1, 0, "%" },
    { "charHarmonics", "Harmonics", Kind::Continuous, 0, 100, 1, 0, "%" },
    { "charBias", "Bias", Kind::Continuous, -1, 1, 1, 0, "" },
    { "punchAmount", "Punch", Kind::Continuous, 0, 100, 1, 0, "%" },
    { "punchSensitivity", "Sensitivity", Kind::Continuous, 0, 100, 1, 50, "%" },
    { "punchAttack", "Attack", Kind::Continuous, 0.1f, 50, 0.35f, 3, "ms" },
    { "punchRelease", "Release", Kind::Continuous, 10, 500, 0.5f, 120, "ms" },
    { "punchFocus", "Freq Focus", Kind::Continuous, 20, 20000, 0.3f, 20, "Hz" },
    { "punchMonitor", "Transient Monitor", Kind::Switch, 0, 1, 1, 0, "" },
    { "oversampling", "Oversampling", Kind::Choice, 0, 4, 1, 2, "" },
    { "truePeak", "True Peak", Kind::Switch, 0, 1, 1, 1, "" },
    { "autoGain", "Auto Gain", Kind::Switch, 0, 1, 1, 1, "" },
    { "inputTrim", "Input Trim", Kind::Continuous, -24, 24, 1, 0, "dB" },
    { "outGain", "Output", Kind::Continuous, -24, 24, 1, 0, "dB" },
    { "masterRelease", "Release", Kind::Continuous, 1, 500, 0.35f, 120, "ms" },
    { "channelLink", "Channel Link", Kind::Continuous, 0, 100, 1, 100, "%" },
    { "chaosAmount", "Chaos Amount", Kind::Continuous, 0, 100, 1, 0, "%" },
    { "clipMonitor", "Clip Monitor", Kind::Switch, 0, 1, 1, 0, "" },
    { "delta", "Delta", Kind::Switch, 0, 1, 1, 0, "" },
    { "bypass", "Bypass", Kind::Switch, 0, 1, 1, 0, "" },
};
} // namespace

// Order matters: row i is compared with parameter i, so a new parameter needs its row at the same
// position, and the counts in this file must follow.
TEST (ParameterLayout, MatchesTheTableInCreationOrder)
{
    MeraxtorAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 34);

    for (int i = 0; i < 34; ++i)
    {
        const auto& row = table[i];
        // Failures are tagged with the id, since a name is not unique: punchRelease and
        // masterRelease are both called Release.
        SCOPED_TRACE (row.id);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), row.id);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (params[i]->getName (100), row.name);
        EXPECT_EQ (params[i]->getLabel(), row.label);

        // Each case casts to the exact class first. A failed ASSERT returns from the whole test,
        // so the rows after a mismatch are not compared in that run.
        switch (row.kind)
        {
            case Kind::Switch:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (params[i]);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->get(), row.defaultValue > 0.5f);
                // JUCE makes this override private in the typed parameter classes, so the call
                // goes through the base class. For a switch the normalised and the plain default
                // are the same 0 or 1.
                EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), row.defaultValue);
                break;
            }
            case Kind::Continuous:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->range.start, row.min);
                EXPECT_EQ (p->range.end, row.max);
                EXPECT_EQ (p->range.interval, 0.0f);
                EXPECT_EQ (p->range.skew, row.skew);
                EXPECT_FALSE (p->range.symmetricSkew);
                EXPECT_EQ (p->get(), row.defaultValue);
                // With a one-sided skew, the normalised value is the proportion of the range
                // raised to the skew. For punchRelease that is (120 - 10) / 490 = 0.224, and its
                // square root gives 0.474.
                const auto expectedNormalised = std::pow ((row.defaultValue - row.min) / (row.max - row.min), row.skew);
                EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), expectedNormalised,
                             1e-6f);
                break;
            }
            case Kind::Choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (params[i]);
                ASSERT_NE (p, nullptr);
                // The position in this list is the stored value, so the default index 2 means 4x.
                EXPECT_EQ (p->choices, juce::StringArray ({ "Off", "2x", "4x", "8x", "16x" }));
                EXPECT_EQ (p->getIndex(), 2);
                break;
            }
        }
    }
}

TEST (ParameterLayout, NormalisedDefaultsFollowTheSkewLaw)
{
    MeraxtorAudioProcessor processor;
    auto& tree = processor.getParameterTree();
    // The default of 20 Hz is also the bottom of the range, so the proportion is 0 and stays
    // exactly 0 under any positive skew.
    EXPECT_EQ (tree.getParameter ("punchFocus")->getDefaultValue(), 0.0f);
    EXPECT_NEAR (tree.getParameter ("punchAttack")->getDefaultValue(), std::pow ((3.0f - 0.1f) / 49.9f, 0.35f), 1e-6f);
    // The raw value is the plain value, not the normalised one.
    EXPECT_EQ (tree.getRawParameterValue ("oversampling")->load(), 2.0f);
    EXPECT_NEAR (tree.getRawParameterValue ("clipCeiling")->load(), -0.3f, 1e-6f);
}

// Shows that the three lists split the table without gaps or overlaps: 23 + 1 + 10 ids make 34,
// none falls out as a duplicate, and each table id is found among them.
TEST (ParameterLayout, RelayListsNameEveryParameterOnce)
{
    auto all = Params::sliderParameterIds();
    EXPECT_EQ (all.size(), 23);
    EXPECT_EQ (Params::choiceParameterIds(), juce::StringArray ("oversampling"));
    // StringArray equality includes order, and this order differs from the table's: truePeak and
    // autoGain come before punchMonitor.
    EXPECT_EQ (Params::toggleParameterIds(),
               juce::StringArray ({ "charOn", "punchOn", "chaosOn", "targetOn", "truePeak", "autoGain", "punchMonitor",
                                    "clipMonitor", "delta", "bypass" }));
    all.addArray (Params::choiceParameterIds());
    all.addArray (Params::toggleParameterIds());
    EXPECT_EQ (all.size(), 34);
    juce::StringArray unique (all);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), 34);
    for (const auto& row : table)
        EXPECT_TRUE (all.contains (row.id)) << row.id;
}

// The three readers treat odd raw values differently. The continuous reader replaces only
// non-finite input and lets 1e30 through. The switch reader wants strictly more than 0.5, so NaN
// reads as off even though the default is on. The choice reader falls back on non-finite input,
// otherwise drops the fraction and limits to 0..4: 3.99 gives 3, 7.9 gives 4.
TEST (RawValueReading, FallsBackToDefaultsAndClampsChoices)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        float raw;
        float continuous;
        bool switchOn;
        int choice;
    };
    // default continuous 7, switch default true, choice default 2
    const Case cases[] = {
        { nan, 7.0f, false, 2 },    { inf, 7.0f, true, 2 },       { -inf, 7.0f, false, 2 },  { 7.9f, 7.9f, true, 4 },
        { -0.5f, -0.5f, false, 0 }, { 0.5f, 0.5f, false, 0 },     { 0.51f, 0.51f, true, 0 }, { 3.99f, 3.99f, true, 3 },
        { 1e30f, 1e30f, true, 4 },  { -1e30f, -1e30f, false, 0 }, { 2.0f, 2.0f, true, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.raw);
        std::atomic<float> value { c.raw };
        EXPECT_EQ (MeraxtorAudioProcessor::readContinuous (&value, 7.0f), c.continuous);
        EXPECT_EQ (MeraxtorAudioProcessor::readSwitch (&value, true), c.switchOn);
        EXPECT_EQ (MeraxtorAudioProcessor::readChoice (&value, 2, 4), c.choice);
    }

    // A null pointer yields the default handed in; the switch is tried with both defaults to show
    // that the answer is not a constant.
    EXPECT_EQ (MeraxtorAudioProcessor::readContinuous (nullptr, 7.0f), 7.0f);
    EXPECT_TRUE (MeraxtorAudioProcessor::readSwitch (nullptr, true));
    EXPECT_FALSE (MeraxtorAudioProcessor::readSwitch (nullptr, false));
    EXPECT_EQ (MeraxtorAudioProcessor::readChoice (nullptr, 2, 4), 2);
}

// Only mono to mono and stereo to stereo are accepted; equal channel counts alone are not enough,
// as 5.1 to 5.1 is refused.
TEST (ProcessorObject, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    MeraxtorAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }

    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses));
}

TEST (ProcessorObject, ProgramMidiAndTailAnswers)
{
    MeraxtorAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Meraxtor");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // The bypass parameter in the table is not offered to the host as its dedicated bypass
    // control.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}
