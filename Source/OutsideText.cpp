#include "OutsideText.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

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

        // The second byte's range: narrower after the leads whose full range would allow an
        // overlong form (E0, F0), a surrogate (ED) or a code point above U+10FFFF (F4).
        if (extra > 0)
        {
            const auto second = bytes[i + 1];
            const auto low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
            const auto high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;

            if (second < low || second > high)
                return false;
        }

        for (int k = 2; k <= extra; ++k)
            if ((bytes[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        i += (size_t) extra + 1;
    }

    return true;
}

namespace
{
juce::String textFromUtf16 (const juce::uint8* units, size_t count, bool bigEndian)
{
    const auto unitAt = [&] (size_t i)
    {
        const auto a = units[2 * i], b = units[2 * i + 1];
        return (juce::uint32) (bigEndian ? (a << 8) | b : (b << 8) | a);
    };

    juce::String text;
    text.preallocateBytes (count * 2);

    for (size_t i = 0; i < count; ++i)
    {
        auto c = unitAt (i);

        if (c == 0)
            break;

        if (c >= 0xd800 && c <= 0xdbff && i + 1 < count && unitAt (i + 1) >= 0xdc00 && unitAt (i + 1) <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (unitAt (++i) - 0xdc00);
        else if (c >= 0xd800 && c <= 0xdfff)
            c = 0xfffd; // a surrogate without its partner

        text += (juce::juce_wchar) c;
    }

    return text;
}
} // namespace

juce::String textFromBytes (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (size >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
        return textFromUtf16 (bytes + 2, (size - 2) / 2, bytes[0] == 0xfe);

    const size_t skip = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
    const auto* start = bytes + skip;
    const auto* zero = static_cast<const juce::uint8*> (std::memchr (start, 0, size - skip));
    const auto length = zero != nullptr ? (size_t) (zero - start) : size - skip;

    if (length == 0)
        return {};

    if (isWellFormedUtf8 (start, length))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) length);

    juce::String text;
    text.preallocateBytes (length * 3);

    for (size_t i = 0; i < length; ++i)
        text += juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (start[i]);

    return text;
}

//==============================================================================
namespace
{
// Builds the element tree from the parser's callbacks. Elements that are open are kept in a list,
// not on the stack, so nothing here recurses; the depth limit keeps the finished tree's own
// recursive operations (copies, destruction, conversion to a value tree) short.
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser p, const OutsideXmlLimits& l) : parser (p), limits (l)
    {
        XML_SetUserData (parser, this);
        XML_SetStartDoctypeDeclHandler (parser, [] (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
                                        { static_cast<TreeBuilder*> (self)->refuse ("a document type declaration"); });
        XML_SetEntityDeclHandler (parser, [] (void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                              const XML_Char*, const XML_Char*, const XML_Char*)
                                  { static_cast<TreeBuilder*> (self)->refuse ("an entity declaration"); });
        XML_SetProcessingInstructionHandler (parser, [] (void* self, const XML_Char*, const XML_Char*)
                                             { static_cast<TreeBuilder*> (self)->instruction(); });
        XML_SetElementHandler (
            parser,
            [] (void* self, const XML_Char* name, const XML_Char** attributes)
            { static_cast<TreeBuilder*> (self)->startElement (name, attributes); },
            [] (void* self, const XML_Char*) { static_cast<TreeBuilder*> (self)->endElement(); });
        XML_SetCharacterDataHandler (parser, [] (void* self, const XML_Char* text, int length)
                                     { static_cast<TreeBuilder*> (self)->characters (text, length); });
        XML_SetCdataSectionHandler (
            parser, [] (void* self) { static_cast<TreeBuilder*> (self)->startCdata(); },
            [] (void* self) { static_cast<TreeBuilder*> (self)->endCdata(); });
    }

    OutsideXml parse (const char* text, size_t size)
    {
        const auto status = XML_Parse (parser, text, (int) size, XML_TRUE);

        if (refusal.isEmpty() && status == XML_STATUS_OK)
            return { std::move (root), {} };

        if (refusal.isNotEmpty())
            return { nullptr, refusal };

        return { nullptr, juce::String (XML_ErrorString (XML_GetErrorCode (parser))) + " at line " +
                              juce::String ((juce::int64) XML_GetCurrentLineNumber (parser)) };
    }

private:
    // The parser may still call a handler or two for the token it was stopped in.
    bool stopped() const { return refusal.isNotEmpty(); }

    void refuse (const juce::String& why)
    {
        if (refusal.isEmpty())
            refusal = why;

        XML_StopParser (parser, XML_FALSE);
    }

    void instruction()
    {
        // Before and after the root element an instruction is harmless and skipped.
        if (!stopped() && !open.empty())
            refuse ("a processing instruction inside the root element");
    }

    bool countElement()
    {
        if (++elements <= limits.maxElements)
            return true;

        refuse ("more than " + juce::String (limits.maxElements) + " elements");
        return false;
    }

    void add (juce::XmlElement* element) { open.back()->addChildElement (element); }

    void flushText()
    {
        if (!pendingText.empty() && !open.empty())
        {
            const auto text = juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size());

            if (text.containsNonWhitespaceChars() && countElement())
                add (juce::XmlElement::createTextElement (text));
        }

        pendingText.clear();
    }

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        if (stopped())
            return;

        flushText();

        if ((int) open.size() >= limits.maxDepth)
            return refuse ("nested more than " + juce::String (limits.maxDepth) + " levels deep");

        if (!countElement())
            return;

        int numAttributes = 0;

        for (auto** a = attributes; *a != nullptr; a += 2)
            ++numAttributes;

        if (numAttributes > limits.maxAttributesPerElement)
            return refuse ("more than " + juce::String (limits.maxAttributesPerElement) + " attributes in an element");

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

        // The parser has already refused an attribute given twice, so each is set once, in order.
        for (auto** a = attributes; *a != nullptr; a += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));

        auto* raw = element.get();

        if (open.empty())
            root = std::move (element);
        else
            add (element.release());

        open.push_back (raw);
    }

    void endElement()
    {
        if (stopped())
            return;

        flushText();
        open.pop_back();
    }

    void characters (const XML_Char* text, int length)
    {
        if (stopped())
            return;

        if (pendingText.size() + (size_t) length > limits.maxBytes)
            return refuse ("text longer than the document may be");

        pendingText.append (text, (size_t) length);
    }

    void startCdata()
    {
        if (!stopped())
            flushText();
    }

    void endCdata()
    {
        if (stopped())
            return;

        // A section is one text element, even an empty one or one of white space.
        if (countElement())
            add (juce::XmlElement::createTextElement (
                juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size())));

        pendingText.clear();
    }

    XML_Parser parser;
    const OutsideXmlLimits limits;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    std::string pendingText;
    int elements = 0;
    juce::String refusal;
};

OutsideXml parseUtf8 (const char* text, size_t size, const OutsideXmlLimits& limits)
{
    if (size > limits.maxBytes)
        return { nullptr, "larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes" };

    // The encoding is given, so the parser reads UTF-8 whatever the declaration says.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (
        XML_ParserCreate ("UTF-8"), &XML_ParserFree);

    if (parser == nullptr)
        return { nullptr, "out of memory" };

    return TreeBuilder (parser.get(), limits).parse (text, size);
}
} // namespace

OutsideXml readOutsideXml (const void* utf8, size_t size, const OutsideXmlLimits& limits)
{
    if (utf8 == nullptr)
        return { nullptr, "no data" };

    return parseUtf8 (static_cast<const char*> (utf8), size, limits);
}

OutsideXml readStateBlobXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return { nullptr, "not a framed document" };

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return { nullptr, "an empty document" };

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, length);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));

    return parseUtf8 (text, zero != nullptr ? (size_t) (zero - text) : available, stateXmlLimits);
}

OutsideXml readPresetXml (const void* data, size_t size)
{
    if (size > presetXmlLimits.maxBytes)
        return { nullptr, "larger than a preset file can be" };

    // Windows-1252 text may grow to three times its size as UTF-8; the limit is on the file.
    const auto text = textFromBytes (data, size);
    auto limits = presetXmlLimits;
    limits.maxBytes *= 3;
    return parseUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}
