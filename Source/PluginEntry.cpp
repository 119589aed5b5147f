#include "PluginProcessor.h"

juce::AudioProcessorEditor* MeraxtorAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MeraxtorAudioProcessor();
}
