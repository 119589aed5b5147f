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

    // Built as bytes: appending to a string measures the string first each time.
    juce::MemoryOutputStream text (count * 2);

    for (size_t i = 0; i < count; ++i)
    {
        auto c = unitAt (i);

        if (c == 0)
            break;

        if (c >= 0xd800 && c <= 0xdbff && i + 1 < count && unitAt (i + 1) >= 0xdc00 && unitAt (i + 1) <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (unitAt (++i) - 0xdc00);
        else if (c >= 0xd800 && c <= 0xdfff)
            c = 0xfffd; // a surrogate without its partner

        text.appendUTF8Char ((juce::juce_wchar) c);
    }

    return juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getDataSize());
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

    juce::MemoryOutputStream text (length * 3);

    for (size_t i = 0; i < length; ++i)
        text.appendUTF8Char (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (start[i]));

    return juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getDataSize());
}

//==============================================================================
namespace
{
// The framework's writer writes a control character of a value as a numeric reference ("&#27;")
// and the noncharacters U+FFFE and U+FFFF as they are. XML allows neither, so the parser would
// refuse a state whose preset name holds one. Before parsing, such references and characters are
// moved to code points the parser accepts (U+10FF01 to U+10FF1F, U+10FFFE, U+10FFFF), and they
// are moved back as the tree is built; only then, so that a document without them keeps those
// code points as they are.
constexpr juce::uint32 keptCharacterBase = 0x10ff00;

bool isKeptCharacter (juce::uint64 c)
{
    return (c >= 1 && c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xfffe || c == 0xffff;
}

bool keepCharacters (const char* text, size_t size, std::string& rewritten)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);
    size_t copied = 0;

    const auto replace = [&] (size_t from, size_t to, juce::uint64 c)
    {
        rewritten.append (text + copied, from - copied);
        rewritten += "&#x" + juce::String::toHexString ((int) (keptCharacterBase + (c & 0xff))).toStdString() + ";";
        copied = to;
    };

    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == '&' && i + 2 < size && bytes[i + 1] == '#')
        {
            const auto hex = bytes[i + 2] == 'x';
            auto j = i + (hex ? 3 : 2);
            juce::uint64 value = 0;
            size_t digits = 0;

            for (; j < size && digits < 8; ++j, ++digits)
            {
                const auto d = hex ? juce::CharacterFunctions::getHexDigitValue (bytes[j])
                                   : (bytes[j] >= '0' && bytes[j] <= '9' ? bytes[j] - '0' : -1);

                if (d < 0)
                    break;

                value = value * (hex ? 16 : 10) + (juce::uint64) d;
            }

            if (digits > 0 && j < size && bytes[j] == ';' && isKeptCharacter (value))
            {
                replace (i, j + 1, value);
                i = j;
            }
        }
        else if (bytes[i] == 0xef && i + 2 < size && bytes[i + 1] == 0xbf &&
                 (bytes[i + 2] == 0xbe || bytes[i + 2] == 0xbf))
        {
            replace (i, i + 3, bytes[i + 2] == 0xbe ? 0xfffe : 0xffff);
            i += 2;
        }
    }

    if (copied == 0)
        return false;

    rewritten.append (text + copied, size - copied);
    return true;
}

// The character a moved code point stands for, or 0 when it is not one.
juce::juce_wchar movedBack (juce::juce_wchar c)
{
    const auto k = (juce::uint32) c;

    if (k < keptCharacterBase || k > keptCharacterBase + 0xff)
        return 0;

    const auto low = k - keptCharacterBase;
    const auto original = low >= 0xfe ? 0xff00 + low : low;
    return isKeptCharacter (original) ? (juce::juce_wchar) original : 0;
}

juce::String restoreKeptCharacters (const juce::String& text)
{
    bool any = false;

    for (auto p = text.getCharPointer(); !p.isEmpty() && !any; ++p)
        any = movedBack (*p) != 0;

    if (!any)
        return text;

    juce::MemoryOutputStream result (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto original = movedBack (*p);
        result.appendUTF8Char (original != 0 ? original : *p);
    }

    return juce::String::fromUTF8 (static_cast<const char*> (result.getData()), (int) result.getDataSize());
}

// Builds the element tree from the parser's callbacks. Elements that are open are kept in a list,
// not on the stack, so nothing here recurses; the depth limit keeps the finished tree's own
// recursive operations (copies, destruction, conversion to a value tree) short.
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser p, const OutsideXmlLimits& l, bool restore) : parser (p), limits (l), restoreKept (restore)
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

    // Children wait in their parent's list until the parent ends, and are then put in front one
    // by one from the last: adding at the end would walk the whole list each time.
    void add (std::unique_ptr<juce::XmlElement> element) { open.back().children.push_back (std::move (element)); }

    void flushText()
    {
        if (!pendingText.empty() && !open.empty())
        {
            const auto text = value (pendingText.data(), pendingText.size());

            if (text.containsNonWhitespaceChars() && countElement())
                add (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (text)));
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
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), value (a[1], std::strlen (a[1])));

        open.push_back ({ element.get(), {} });

        if (open.size() == 1)
            root = std::move (element);
        else
            open[open.size() - 2].children.push_back (std::move (element));
    }

    void endElement()
    {
        if (stopped())
            return;

        flushText();
        auto& ending = open.back();

        for (auto child = ending.children.rbegin(); child != ending.children.rend(); ++child)
            ending.element->prependChildElement (child->release());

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
            add (std::unique_ptr<juce::XmlElement> (
                juce::XmlElement::createTextElement (value (pendingText.data(), pendingText.size()))));

        pendingText.clear();
    }

    juce::String value (const char* utf8, size_t size) const
    {
        const auto text = juce::String::fromUTF8 (utf8, (int) size);
        return restoreKept ? restoreKeptCharacters (text) : text;
    }

    XML_Parser parser;
    const OutsideXmlLimits limits;
    const bool restoreKept;
    std::unique_ptr<juce::XmlElement> root;
    struct OpenElement
    {
        juce::XmlElement* element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    std::vector<OpenElement> open;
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

    std::string rewritten;

    if (keepCharacters (text, size, rewritten))
        return TreeBuilder (parser.get(), limits, true).parse (rewritten.data(), rewritten.size());

    return TreeBuilder (parser.get(), limits, false).parse (text, size);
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

bool numberTextIsReadable (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-')
    {
        int digits = 0;

        for (auto q = p + 1; q.isDigit(); ++q)
            ++digits;

        if (digits >= 10)
            return false;
    }

    for (; !p.isEmpty(); ++p)
    {
        if (*p != 'e' && *p != 'E')
            continue;

        auto q = p + 1;

        if (*q == '+' || *q == '-')
            ++q;

        while (*q == '0')
            ++q;

        int significant = 0;

        for (; q.isDigit(); ++q)
            ++significant;

        if (significant > 9)
            return false;
    }

    return true;
}
