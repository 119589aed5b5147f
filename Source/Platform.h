#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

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

// True when the path itself names a regular file: not a link (whatever it points to), a folder,
// a pipe or a device.
bool isRegularFile (const juce::File& file);

// The whole content of a regular file, or nothing when the path is not one (see isRegularFile),
// cannot be read, or holds more than maxBytes. Opening never follows a link and never waits: a
// pipe or a device put in the file's place cannot block the caller.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes);

// Replaces the file's content with the bytes, or leaves the old file as it was: the bytes go to a
// new file beside it, which is written in full, checked (every byte written, the size on disk),
// synced to the disk, and only then renamed over the old one. False when any step fails, a short
// write on a full disk included.
bool replaceFileContent (const juce::File& file, const void* data, size_t size);
} // namespace Platform
