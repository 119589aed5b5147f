#pragma once

// The plug-in's whole state as the host stores it, taken and given back.

#include "PluginProcessor.h"

namespace stateblob
{
inline juce::MemoryBlock save (MeraxtorAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (MeraxtorAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace stateblob
