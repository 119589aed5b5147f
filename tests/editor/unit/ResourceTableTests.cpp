/*
 * Holds the embedded BinaryData table against the page's source folder and against the rules by
 * which entries are named and found. tableFiles fixes the expected order, while identifierFor and
 * identifierHash restate the naming and hashing rules independently of the table. One test walks
 * all entries and compares names, sizes and bytes; the others probe single lookups. Since a lookup
 * is decided by the hash alone, no two entries may share one.
 */
#include "EditorTestKit.h"

#include "BinaryData.h"

#include <cstring>
#include <set>

namespace
{
// Where each entry's file lies inside WebUI, in table order.
const char* const tableFiles[] = {
    "_shot.html",
    "merax-ui.css",
    "fonts/digital-7.ttf",
    "img/background.jpg",
    "img/knob.png",
    "img/logo.png",
    "img/plate.png",
    "img/screw.png",
    "index.html",
    "juce-bridge.js",
    "juce/check_native_interop.js",
    "juce/index.js",
    "style.css",
    "ui.js",
};

constexpr int tableSize = (int) (sizeof (tableFiles) / sizeof (tableFiles[0]));

// The identifier rule: the name without its folder, the dot before the extension an underscore,
// hyphens dropped.
juce::String identifierFor (const juce::String& fileName)
{
    // Takes a name already stripped of its folder: "digital-7.ttf" becomes "digital7_ttf", and a
    // leading underscore as in "_shot.html" survives.
    return fileName.removeCharacters ("-").replaceCharacter ('.', '_');
}

// h = 31·h + b over the identifier's bytes taken as signed, in wrapping unsigned 32-bit arithmetic.
juce::uint32 identifierHash (const char* identifier)
{
    juce::uint32 h = 0;

    // The cast through signed char fixes the result on platforms where plain char is unsigned: a
    // byte 0xff counts as -1 and so adds 4294967295 modulo 2^32.
    for (auto* p = identifier; *p != 0; ++p)
        h = 31u * h + (juce::uint32) (juce::int32) (signed char) *p;

    return h;
}
} // namespace

TEST (ResourceTable, HoldsEveryPageFileUnderItsIdentifierInTableOrder)
{
    // Must hold before the loop, which indexes the table's arrays up to tableSize.
    ASSERT_EQ (BinaryData::namedResourceListSize, tableSize);

    // A set drops duplicates, so two entries with the same hash leave it smaller than the table.
    std::set<juce::uint32> hashes;

    for (int i = 0; i < tableSize; ++i)
    {
        const juce::String relative (tableFiles[i]);
        const auto name = relative.fromLastOccurrenceOf ("/", false, false);
        SCOPED_TRACE (relative.toStdString());

        EXPECT_EQ (juce::String (BinaryData::originalFilenames[i]), name);
        EXPECT_EQ (juce::String (BinaryData::namedResourceList[i]), identifierFor (name));
        hashes.insert (identifierHash (BinaryData::namedResourceList[i]));

        // Starts at an impossible value, so a lookup that did not write the size would fail the
        // comparison below.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);

        const auto source = editortest::webUiSourceFolder().getChildFile (relative);
        juce::MemoryBlock expected;

        // A file that is not written yet is in the table as an empty stand-in.
        if (source.existsAsFile())
        {
            ASSERT_TRUE (source.loadFileAsData (expected));
        }

        // Stops the test on a mismatch, because the memcmp that follows reads this many bytes from
        // both blocks.
        ASSERT_EQ ((size_t) size, expected.getSize());
        EXPECT_EQ (std::memcmp (data, expected.getData(), expected.getSize()), 0);
        EXPECT_EQ (data[size], 0) << "no zero byte after the data";
    }

    EXPECT_EQ ((int) hashes.size(), tableSize) << "identifier hashes collide";
}

TEST (ResourceTable, TheFrontEndLibraryIsTheInstalledJuceCopy)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("index_js", size);
    ASSERT_NE (data, nullptr);
    const juce::String text (juce::CharPointer_UTF8 (data), (size_t) size);
    EXPECT_TRUE (text.contains ("getNativeFunction"));
    EXPECT_TRUE (text.contains ("./check_native_interop.js"));

    ASSERT_NE (BinaryData::getNamedResource ("check_native_interop_js", size), nullptr);
    EXPECT_GT (size, 0);
}

TEST (ResourceTable, LooksUpIdentifiersNotFileNames)
{
    struct Case
    {
        const char* identifier;
        bool found;
    };

    const Case cases[] = {
        { "ui_js", true },        { "ui.js", false },     { "jucebridge_js", true }, { "juce-bridge.js", false },
        { "digital7_ttf", true }, { "_shot_html", true }, { "UI_JS", false },        { "", false },
        { nullptr, false },
    };

    for (const auto& c : cases)
    {
        // A null pointer cannot be printed as text, so the trace gets a word in its place.
        SCOPED_TRACE (c.identifier == nullptr ? "null" : c.identifier);
        int size = -1;
        const auto* data = BinaryData::getNamedResource (c.identifier, size);
        EXPECT_EQ (data != nullptr, c.found);

        if (!c.found)
        {
            // The size went in as -1, so this shows that a failed lookup writes 0 and does not
            // leave the caller's value alone.
            EXPECT_EQ (size, 0);
        }
    }
}

TEST (ResourceTable, TheHashAloneSelectsTheEntry)
{
    // 'j' + 1 and 's' - 31 leave the hash unchanged.
    const char* const lookalike = "ui_kT";
    // The changed letters sit next to each other at the end, where the first weighs 31 and the
    // second 1: 31 · 1 - 31 = 0.
    ASSERT_EQ (identifierHash (lookalike), identifierHash ("ui_js"));

    int size = 0, expectedSize = 0;
    const auto* expected = BinaryData::getNamedResource ("ui_js", expectedSize);
    // Compares addresses, not contents: the lookalike must land on the very same entry.
    EXPECT_EQ (BinaryData::getNamedResource (lookalike, size), expected);
    EXPECT_EQ (size, expectedSize);
}
