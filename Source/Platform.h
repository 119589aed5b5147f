#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

// The few things that differ between the desktop systems, kept behind one small interface.
namespace Platform
{
// The user's documents folder. Never an empty path: when the system cannot name one, the
// framework's own idea of the documents folder (and then the home folder) is used instead.
juce::File userDocumentsFolder();

// Hands the keyboard back to the window around the component: the framework lets go of its
// keyboard focus, and when the component's window is embedded in a host's window, that parent
// window receives the system's keyboard focus. A top-level window (the standalone application's)
// only lets go of the framework's focus.
void handBackKeyboardFocus (juce::Component& component);
} // namespace Platform
