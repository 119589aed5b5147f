#include "OutsideText.h"

bool isWellFormedUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < size && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        const int extra = lead < 0x80                    ? 0
                          : lead >= 0xc2 && lead <= 0xdf ? 1
                          : lead >= 0xe0 && lead <= 0xef ? 2
                          : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                         : -1;

        if (extra < 0 || size - i <= (size_t) extra)
            return extra == 0;

        for (int k = 1; k <= extra; ++k)
            if ((bytes[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        i += (size_t) extra + 1;
    }

    return true;
}

juce::String textFromBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto hasUtf16Mark = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                                            juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    const size_t skip = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3 : 0;

    if (hasUtf16Mark || size < 2 || isWellFormedUtf8 (bytes + skip, size - skip))
        return juce::String::createStringFromData (data, (int) size);

    juce::String text;
    text.preallocateBytes (size - skip);

    for (auto i = skip; i < size; ++i)
        text += juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (bytes[i]);

    return text;
}
