#pragma once

#include "Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The one definition of the effect's 34 automatable parameters, in creation order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id,
                       const juce::String& name,
                       bool defaultValue);

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id,
                        const juce::String& name,
                        float minValue,
                        float maxValue,
                        float defaultValue,
                        float skew,
                        const juce::String& label);

void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::StringArray& choices);

namespace Params
{
// Relay lists shared by the editor and the page, in the order both use; a new array on every call.
juce::StringArray sliderParameterIds();
juce::StringArray choiceParameterIds();
juce::StringArray toggleParameterIds();
} // namespace Params
