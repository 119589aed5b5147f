/*
 * Creates the processor for the framework's plug-in wrapper and the editor for the processor.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"

juce::AudioProcessorEditor* MeraxtorAudioProcessor::createEditor()
{
    return new MeraxtorAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MeraxtorAudioProcessor();
}
