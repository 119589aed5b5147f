#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Bytes from outside (a state blob, a preset file, a server's answer) as text, and as XML.

// True when the bytes, up to the first zero byte or the end, are well-formed UTF-8 as the
// standard defines it: every lead byte followed by exactly its continuation bytes, no overlong
// form (C0 BC or E0 80 BC for '<'), no surrogate (ED A0 80 to ED BF BF) and nothing above
// U+10FFFF. The framework's own test lets a lead byte be followed by any byte and accepts
// overlong forms, which its strings then decode as the ASCII character they spell.
bool isWellFormedUtf8 (const void* data, size_t size);

// Text from outside (a file, an answer), decoded here, never by the framework (whose decoder
// reads past the end of a text that is only a byte-order mark): a UTF-16 byte-order mark selects
// UTF-16 in that byte order; otherwise a UTF-8 mark is skipped and the rest, up to the first zero
// byte, is read as UTF-8 when it is well-formed UTF-8 and as Windows-1252 when it is not. The
// string is always well-formed.
juce::String textFromBytes (const void* data, size_t size);

// What an outside XML document may hold. Ours are a few kilobytes, nest four levels deep and hold
// a few dozen elements; the limits are far above that, and low enough that the tree, its values
// and its destruction (which recurses once per level) stay small and quick.
struct OutsideXmlLimits
{
    size_t maxBytes;
    int maxDepth;
    int maxElements;
    int maxAttributesPerElement;
};

inline constexpr int maxXmlNesting = 32;

// A preset file: one parameter tree.
inline constexpr OutsideXmlLimits presetXmlLimits { 1024 * 1024, maxXmlNesting, 4096, 256 };

// A state blob: the live tree and one comparison slot, each of which may carry what a preset
// file gave it, so it is allowed four presets' worth.
inline constexpr OutsideXmlLimits stateXmlLimits { 4 * 1024 * 1024, maxXmlNesting, 4 * 4096, 256 };

// The root element of a document, or why there is none.
struct OutsideXml
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String error;
};

// Reads a UTF-8 XML document with a strict parser (expat) and builds the framework's element tree
// from it, as the framework's own reader builds it for a well-formed document: attributes in
// order, text elements for text that is not only white space and for every CDATA section,
// comments dropped, the XML declaration skipped. The
// parser decodes the bytes strictly as UTF-8 (overlong forms, surrogates and other ill-formed
// bytes are errors), whatever encoding the declaration names. Refused: a document type
// declaration (and with it every entity but the predefined and numeric ones), a processing
// instruction inside the root element, and anything beyond the limits. No input can make it
// recurse, loop or grow beyond the limits. What the framework's writer writes and XML does not
// allow (a control character as a numeric reference, U+FFFE and U+FFFF as they are) is read as
// the framework's reader reads it, so every document the product wrote reads back.
OutsideXml readOutsideXml (const void* utf8, size_t size, const OutsideXmlLimits& limits);

// The document of a state blob, framed as the framework's copyXmlToBinary frames it (magic
// "VC2!", a little-endian length, the text, a zero byte) and unframed as its getXmlFromBinary
// does: the text is as many bytes as the length field says but never more than the blob holds,
// and ends at its first zero byte.
OutsideXml readStateBlobXml (const void* data, int sizeInBytes);

// The document of a preset file's bytes: decoded with textFromBytes, then read with the preset
// limits.
OutsideXml readPresetXml (const void* data, size_t size);

// The framework's readers of numbers in text gather an exponent's digits in an int without a
// bound, and negate an integer after reading it unsigned: an exponent of more than nine
// significant digits, or a minus sign before ten or more digits, overflows there. Such text holds
// no number the product could use; text read as a number from outside is checked first.
bool numberTextIsReadable (const juce::String& text);
