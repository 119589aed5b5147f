/*
 * Builds the parameter set that is handed to the AudioProcessorValueTreeState.
 * createParameterLayout adds every parameter through three small helpers, taking ids and defaults
 * from Params and setting display names, ranges, skews and units here. The id lists at the end
 * sort the same parameters by kind of control: 23 sliders, one choice and 10 toggles. A parameter
 * added to the layout therefore also needs an id and a default in Params and an entry in the
 * matching list.
 */
#include "ParameterLayout.h"

void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id,
                       const juce::String& name,
                       bool defaultValue)
{
    // The 1 is JUCE's version hint, which influences the parameter order in Audio Units.
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id,
                        const juce::String& name,
                        float minValue,
                        float maxValue,
                        float defaultValue,
                        float skew,
                        const juce::String& label)
{
    // The interval of 0 leaves the value continuous, without snapping. JUCE maps a normalised
    // position p to min + (max - min) * p^(1 / skew), so a skew of 1 is linear and one below 1
    // gives the low values more of the travel.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (minValue, maxValue, 0.0f, skew),
        defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)));
}

// Id, name and default are fixed inside, so this helper serves the oversampling parameter only; a
// second choice parameter would need them passed in.
void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::StringArray& choices)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { Params::oversampling, 1 },
                                                              "Oversampling", choices, Params::Defaults::oversampling));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace D = Params::Defaults;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    addBoolParameter (layout, Params::charOn, "Character On", D::charOn);
    addBoolParameter (layout, Params::punchOn, "Punch Memory On", D::punchOn);
    addBoolParameter (layout, Params::chaosOn, "Chaos On", D::chaosOn);

    addFloatParameter (layout, Params::clipDrive, "Drive", -24.0f, 24.0f, D::clipDrive, 1.0f, "dB");
    // As linear gain this range is about 0.251 to 1, far above the 1e-6 floor that CharacterStage
    // puts under the ceiling.
    addFloatParameter (layout, Params::clipCeiling, "Ceiling", -12.0f, 0.0f, D::clipCeiling, 1.0f, "dBTP");
    addFloatParameter (layout, Params::clipSoftness, "Softness", 0.0f, 100.0f, D::clipSoftness, 1.0f, "%");
    addFloatParameter (layout, Params::clipStereoLink, "Stereo Link", 0.0f, 100.0f, D::clipStereoLink, 1.0f, "%");
    addFloatParameter (layout, Params::clipMix, "Mix", 0.0f, 100.0f, D::clipMix, 1.0f, "%");

    addBoolParameter (layout, Params::targetOn, "Clip Target On", D::targetOn);
    addFloatParameter (layout, Params::targetAmount, "Target", 0.1f, 6.0f, D::targetAmount, 1.0f, "dB");
    addFloatParameter (layout, Params::targetSpeed, "Response", 0.0f, 100.0f, D::targetSpeed, 1.0f, "%");
    addFloatParameter (layout, Params::targetMaxDrive, "Max Drive", 0.0f, 24.0f, D::targetMaxDrive, 1.0f, "dB");

    // Percentages run 0..100 here while CharacterParams works with 0..1, so the values have to be
    // scaled in between. Bias below already has the range -1..1.
    addFloatParameter (layout, Params::charMorph, "Character Morph", 0.0f, 100.0f, D::charMorph, 1.0f, "%");
    addFloatParameter (layout, Params::charColor, "Color", 0.0f, 100.0f, D::charColor, 1.0f, "%");
    addFloatParameter (layout, Params::charAsymmetry, "Asymmetry", 0.0f, 100.0f, D::charAsymmetry, 1.0f, "%");
    addFloatParameter (layout, Params::charHarmonics, "Harmonics", 0.0f, 100.0f, D::charHarmonics, 1.0f, "%");
    addFloatParameter (layout, Params::charBias, "Bias", -1.0f, 1.0f, D::charBias, 1.0f, "");

    addFloatParameter (layout, Params::punchAmount, "Punch", 0.0f, 100.0f, D::punchAmount, 1.0f, "%");
    addFloatParameter (layout, Params::punchSensitivity, "Sensitivity", 0.0f, 100.0f, D::punchSensitivity, 1.0f, "%");
    // The skew puts half travel at about 7 ms, where a linear range would have 25 ms.
    addFloatParameter (layout, Params::punchAttack, "Attack", 0.1f, 50.0f, D::punchAttack, 0.35f, "ms");
    // A skew of 0.5 squares the position: half travel is 10 + 490 * 0.25 = 132.5 ms.
    addFloatParameter (layout, Params::punchRelease, "Release", 10.0f, 500.0f, D::punchRelease, 0.5f, "ms");
    // Half travel lands near 2 kHz instead of the linear 10 kHz, closer to how pitch is heard.
    addFloatParameter (layout, Params::punchFocus, "Freq Focus", 20.0f, 20000.0f, D::punchFocus, 0.3f, "Hz");
    addBoolParameter (layout, Params::punchMonitor, "Transient Monitor", D::punchMonitor);

    juce::StringArray choices;
    // The parameter's value is a position in this array, so the entries must keep the order of
    // Params::oversamplingChoices.
    for (auto* choice : Params::oversamplingChoices)
        choices.add (choice);
    addChoiceParameter (layout, choices);

    addBoolParameter (layout, Params::truePeak, "True Peak", D::truePeak);
    addBoolParameter (layout, Params::autoGain, "Auto Gain", D::autoGain);

    addFloatParameter (layout, Params::inputTrim, "Input Trim", -24.0f, 24.0f, D::inputTrim, 1.0f, "dB");
    addFloatParameter (layout, Params::outGain, "Output", -24.0f, 24.0f, D::outGain, 1.0f, "dB");
    addFloatParameter (layout, Params::masterRelease, "Release", 1.0f, 500.0f, D::masterRelease, 0.35f, "ms");
    addFloatParameter (layout, Params::channelLink, "Channel Link", 0.0f, 100.0f, D::channelLink, 1.0f, "%");

    addFloatParameter (layout, Params::chaosAmount, "Chaos Amount", 0.0f, 100.0f, D::chaosAmount, 1.0f, "%");

    addBoolParameter (layout, Params::clipMonitor, "Clip Monitor", D::clipMonitor);
    addBoolParameter (layout, Params::delta, "Delta", D::delta);
    addBoolParameter (layout, Params::bypass, "Bypass", D::bypass);

    return layout;
}

namespace Params
{
// These are the ids created with addFloatParameter, in the same order as in the layout.
juce::StringArray sliderParameterIds()
{
    return { clipDrive,   clipCeiling,    clipSoftness,     clipStereoLink, clipMix,       targetAmount,
             targetSpeed, targetMaxDrive, charMorph,        charColor,      charAsymmetry, charHarmonics,
             charBias,    punchAmount,    punchSensitivity, punchAttack,    punchRelease,  punchFocus,
             inputTrim,   outGain,        masterRelease,    channelLink,    chaosAmount };
}

juce::StringArray choiceParameterIds()
{
    return { oversampling };
}

// This order differs from the layout's: punchMonitor follows autoGain here but precedes truePeak
// there, so an index into one cannot be used for the other.
juce::StringArray toggleParameterIds()
{
    return { charOn, punchOn, chaosOn, targetOn, truePeak, autoGain, punchMonitor, clipMonitor, delta, bypass };
}
} // namespace Params
