#include "OutsideText.h"
#include "StateTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace statekit;

namespace
{
bool accepted (const std::string& text, const OutsideXmlLimits& limits = presetXmlLimits)
{
    return readOutsideXml (text.data(), text.size(), limits).element != nullptr;
}

std::string repeated (const std::string& s, int n)
{
    std::string r;

    for (int i = 0; i < n; ++i)
        r += s;

    return r;
}

std::string nest (int levels, const std::string& open = "<a>")
{
    return repeated (open, levels) + repeated ("</a>", levels);
}
} // namespace

// What the reader takes and what it refuses: nesting is counted as elements actually open (not
// as a byte-level guess would count it), and a document type, an entity of its own, an
// instruction inside the root and bytes that are not strictly UTF-8 are all refused.
TEST (OutsideXml, AcceptsWellFormedDocumentsWithinTheLimitsOnly)
{
    const auto& limits = presetXmlLimits;

    const struct
    {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        { "at the depth limit", nest (maxXmlNesting), true },
        { "one past the depth limit", nest (maxXmlNesting + 1), false },
        { "siblings", "<r>" + repeated ("<a></a><b/>", 1000) + "</r>", true },
        { "a quoted \"/>\" does not end the element", nest (40, "<a x=\"/>\">"), false },
        { "a quoted '>' does not end the tag", nest (40, "<a x='>'>"), false },
        { "comments", "<a>" + repeated ("<!-- <a><a> -->", 100) + "</a>", true },
        { "character data", "<a><![CDATA[" + repeated ("<a>", 100) + "]]></a>", true },
        { "declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + nest (maxXmlNesting), true },
        { "an instruction before the root", "<?x y?><a/>", true },
        { "an instruction inside an element", "<a><?x?>text</a>", false },
        { "comments and instructions after the root", "<a/><!-- c --> <?x?>\n", true },
        { "text after the root", "<a/>junk", false },
        { "a document type", "<!DOCTYPE a><a/>", false },
        { "an internal entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false },
        { "an undeclared entity", "<a>&e;</a>", false },
        { "predefined and numeric entities", "<a x=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;\"/>", true },
        { "an attribute given twice", "<a x=\"1\" x=\"2\"/>", false },
        { "an unclosed root", "<a><b/>", false },
        { "no root", "<?xml version=\"1.0\"?>", false },
        { "empty", "", false },
        { "well-formed UTF-8", "<a x=\"B\xc3\xa4r \xe2\x82\xac \xf0\x9f\x8e\xb5\"/>", true },
        { "an overlong '<' in three bytes", "<a>\xe0\x80\xbc/a>", false },
        { "an overlong '<' in two bytes", "<a>\xc0\xbc/a>", false },
        { "an overlong '<' in four bytes", "<a>\xf0\x80\x80\xbc/a>", false },
        { "a surrogate", "<a x=\"\xed\xa0\x80\"/>", false },
        { "above U+10FFFF", "<a x=\"\xf4\x90\x80\x80\"/>", false },
        { "a lead byte before the closing quote", "<a x=\"\xda\"/>", false },
        { "bytes of another encoding named in the declaration",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xe9\"/>", false },
        { "elements at the limit", "<r>" + repeated ("<a/>", limits.maxElements - 1) + "</r>", true },
        { "one element past the limit", "<r>" + repeated ("<a/>", limits.maxElements) + "</r>", false },
        { "text elements count", "<r>" + repeated ("<a/>t", limits.maxElements / 2) + "</r>", false },
        { "attributes at the limit",
          "<a" +
              [&]
              {
                  std::string s;
                  for (int i = 0; i < limits.maxAttributesPerElement; ++i)
                      s += " a" + std::to_string (i) + "=\"\"";
                  return s;
              }() +
              "/>",
          true },
        { "one attribute past the limit",
          "<a" +
              [&]
              {
                  std::string s;
                  for (int i = 0; i <= limits.maxAttributesPerElement; ++i)
                      s += " a" + std::to_string (i) + "=\"\"";
                  return s;
              }() +
              "/>",
          false },
        { "at the size limit", "<a>" + std::string (limits.maxBytes - 7, 'x') + "</a>", true },
        { "one byte past the size limit", "<a>" + std::string (limits.maxBytes - 6, 'x') + "</a>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (accepted (c.text), c.accepted) << c.what;

    // The declaration names no encoding the reader follows: UTF-8 is read as UTF-8.
    const std::string named = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xc3\xa9\"/>";
    const auto read = readOutsideXml (named.data(), named.size(), limits);
    ASSERT_NE (read.element, nullptr) << read.error;
    EXPECT_EQ (read.element->getStringAttribute ("x"), juce::String::fromUTF8 ("\xc3\xa9"));
}

// Documents as the product writes them, and as people edit them, give exactly the tree the
// framework's own reader gives: tags, attributes in order, values, and text elements.
TEST (OutsideXml, GivesTheFrameworkReadersTreeForWellFormedDocuments)
{
    const auto sameAsFramework = [] (const juce::String& text, const juce::String& what)
    {
        const auto theirs = juce::parseXML (text);
        const auto ours = readOutsideXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), stateXmlLimits);
        ASSERT_NE (theirs, nullptr) << what;
        ASSERT_NE (ours.element, nullptr) << what << ": " << ours.error;
        EXPECT_TRUE (ours.element->isEquivalentTo (theirs.get(), false)) << what;
        EXPECT_EQ (ours.element->toString(), theirs->toString()) << what;
    };

    sameAsFramework ("<?xml version=\"1.0\"?>\r\n<r a=\"1\" b=\"x &amp; y &lt;z&gt; &quot;q&quot; &#10;line\">\r\n"
                     "  <c>some text &amp; more<!-- a comment -->after it</c>\r\n  <d><![CDATA[ <raw> ]]></d>\r\n"
                     "  <e>  </e>\r\n  <f/>\r\n</r>\r\n",
                     "an edited document");

    // A saved state: both slots, a name with every character the writer escapes.
    MeraxtorAudioProcessor p;
    p.loadPresetByName ("Valve Ceiling");
    p.setAbSlot (1);
    p.loadPresetByName ("Snare Snap");
    p.setAbSlot (0); // A active: a restore gives back the same slots
    // Control characters (written as references XML does not allow) and U+FFFE, U+FFFF (written as
    // they are) included: a name can hold them, as a file name can.
    p.parameters.state.setProperty (
        "note",
        juce::String::fromUTF8 (
            "<B\xc3\xa4r & \"Co\"> 'x'\ttab\r\nline \xf0\x9f\x8e\xb5 \x01\x1b\x1f \xef\xbf\xbe\xef\xbf\xbf"),
        nullptr);
    p.easyMode = false;
    const auto blob = save (p);
    sameAsFramework (documentOf (blob), "a saved state");

    const auto theirs = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    const auto ours = readStateBlobXml (blob.getData(), (int) blob.getSize());
    ASSERT_NE (ours.element, nullptr) << ours.error;
    EXPECT_EQ (ours.element->toString(), theirs->toString());

    MeraxtorAudioProcessor restored;
    restore (restored, blob);
    EXPECT_TRUE (save (restored) == blob) << "a saved state restores to the same bytes";

    // Code points the reader uses for those characters stay as they are in a document without them.
    const std::string privateUse = "<a x=\"\xf4\x8f\xbc\x81\"/>";
    const auto kept = readOutsideXml (privateUse.data(), privateUse.size(), presetXmlLimits);
    ASSERT_NE (kept.element, nullptr) << kept.error;
    EXPECT_EQ (kept.element->getStringAttribute ("x"), juce::String::fromUTF8 ("\xf4\x8f\xbc\x81"));

    // Every factory preset as a saved preset file.
    ScopedHome home;
    MeraxtorAudioProcessor q;

    for (const auto& preset : factoryPresets())
    {
        ASSERT_TRUE (q.loadPresetByName (preset.name));
        ASSERT_TRUE (q.saveUserPreset ("Round trip"));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (userPresetFile ("Round trip").loadFileAsData (bytes));
        const auto parsed = readPresetXml (bytes.getData(), bytes.getSize());
        const auto framework = juce::parseXML (userPresetFile ("Round trip"));
        ASSERT_NE (parsed.element, nullptr) << preset.name << ": " << parsed.error;
        EXPECT_EQ (parsed.element->toString(), framework->toString()) << preset.name;
    }
}

// Text from outside is decoded here; the framework's decoder reads one byte past a text that is
// only a UTF-8 byte-order mark.
TEST (OutsideText, DecodesEveryEncodingWithinItsBytes)
{
    const auto decode = [] (const std::string& bytes)
    {
        // exactly the bytes, on the heap, so that a read past them is seen by the address sanitizer
        const auto copy = std::make_unique<char[]> (bytes.size());
        std::copy (bytes.begin(), bytes.end(), copy.get());
        return textFromBytes (copy.get(), bytes.size());
    };

    const struct
    {
        const char* what;
        std::string bytes;
        juce::String text;
    } cases[] = {
        { "only a UTF-8 mark", "\xef\xbb\xbf", "" },
        { "a UTF-8 mark and one byte",
          "\xef\xbb\xbf"
          "a",
          "a" },
        { "only a UTF-16 mark", "\xff\xfe", "" },
        { "a UTF-16 mark and half a unit", "\xfe\xff\x00", "" },
        { "one byte", "x", "x" },
        { "one byte of Windows-1252", "\x80", juce::String::fromUTF8 ("\xe2\x82\xac") },
        { "UTF-8", "B\xc3\xa4r", juce::String::fromUTF8 ("B\xc3\xa4r") },
        { "UTF-8 after a mark",
          "\xef\xbb\xbf"
          "B\xc3\xa4r",
          juce::String::fromUTF8 ("B\xc3\xa4r") },
        { "up to the first zero byte", std::string ("ab\0cd", 5), "ab" },
        { "an overlong form is not UTF-8", "\xe0\x80\xbc", juce::String::fromUTF8 ("\xc3\xa0\xe2\x82\xac\xc2\xbc") },
        { "a surrogate is not UTF-8", "\xed\xa0\x80", juce::String::fromUTF8 ("\xc3\xad\xc2\xa0\xe2\x82\xac") },
        { "a lone lead byte", "caf\xe9", juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "UTF-16 little-endian with a pair",
          std::string ("\xff\xfe"
                       "a\0\x3c\xd8\xb5\xdf",
                       8),
          juce::String::fromUTF8 ("a\xf0\x9f\x8e\xb5") },
        { "UTF-16 big-endian", std::string ("\xfe\xff\0a\0b", 6), "ab" },
        { "UTF-16 with a lone surrogate",
          std::string ("\xff\xfe\x3c\xd8"
                       "a\0",
                       6),
          juce::String::fromUTF8 ("\xef\xbf\xbd"
                                  "a") },
    };

    for (const auto& c : cases)
    {
        const auto text = decode (c.bytes);
        EXPECT_EQ (text, c.text) << c.what;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
            << c.what;
    }
}
