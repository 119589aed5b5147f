#pragma once

#include <juce_core/juce_core.h>

// The few things that differ between the desktop systems, kept behind one small interface.
namespace Platform
{
// The user's documents folder. Never an empty path: when the system cannot name one, the
// framework's own idea of the documents folder (and then the home folder) is used instead.
juce::File userDocumentsFolder();
} // namespace Platform
