#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Bytes from outside (a state blob, a preset file, a server's answer) as text.

// True when the bytes, up to the first zero byte or the end, are well-formed UTF-8: every lead
// byte followed by exactly its continuation bytes. The framework's own test lets a lead byte be
// followed by any byte, and its strings then step over the bytes that follow without looking at
// them, past a closing quote or the end of the text.
bool isWellFormedUtf8 (const void* data, size_t size);

// Text from outside (a file, an answer): as the framework reads it (byte-order marks, UTF-8,
// otherwise Windows-1252), except that bytes that are not well-formed UTF-8 are always read as
// Windows-1252, so the string is always well-formed.
juce::String textFromBytes (const void* data, size_t size);
