/*
 * Checks how MeraxtorAudioProcessor writes its state to a blob, reads one back and switches
 * between slots A and B. A blob is four marker bytes, a little-endian length, XML text and a
 * closing zero byte. Tests either save a processor or write XML by hand and wrap it with frame or
 * frameBytes, then restore it and read the values back. Blobs that must be refused go through
 * expectChangesNothing, which compares snapshots taken before and after. Order matters around
 * slots: a switch stores the live state in the slot being left, so an edit belongs to whichever
 * slot is active when it is made.
 */
#include "StateTestKit.h"

#include <gtest/gtest.h>

#include <thread>

using namespace statekit;

namespace
{
// A state different from the defaults in parameters, view settings, preset name and slots.
void makeDistinct (MeraxtorAudioProcessor& p)
{
    // These edits must come before the switch: setAbSlot stores them in A, while the -3 and 900
    // set afterwards belong to B. Both slots then differ from the defaults and from each other.
    set (p, Params::clipDrive, 6.0f);
    set (p, Params::oversampling, 4.0f);
    p.setAbSlot (1);
    set (p, Params::clipDrive, -3.0f);
    set (p, Params::punchFocus, 900.0f);
    p.easyMode = false;
    p.uiScalePercent = 150;
    p.updateCheckEnabled = false;
}

// Restoring the blob leaves a distinct state exactly as it was.
void expectChangesNothing (const juce::MemoryBlock& blob, const char* what = "")
{
    // Starting from a distinct state matters: on a fresh processor, a restore that wrongly reset
    // everything to the defaults would go unnoticed.
    MeraxtorAudioProcessor p;
    makeDistinct (p);
    const auto before = snapshot (p);
    restore (p, blob);
    EXPECT_TRUE (snapshot (p) == before) << what;
}

// Returns bare XML text, so callers have to frame it again before restoring. The blob must hold a
// parsable document, since the parse result is used without a check. An attribute that is already
// there is overwritten, and the others keep their values and order.
juce::String withAttribute (const juce::MemoryBlock& blob, const juce::String& name, const juce::String& value)
{
    auto xml = juce::parseXML (documentOf (blob));
    xml->setAttribute (name, value);
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace

TEST (PluginState, AFreshBlobIsFramedAndOrderedExactly)
{
    MeraxtorAudioProcessor p;
    const auto blob = save (p);
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());

    // Nine bytes are the framing alone: 4 marker, 4 length, 1 closing zero. ASSERT stops the test
    // here, so the indexed reads below stay inside the block and the size minus 9 cannot wrap
    // round.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Least significant byte first: 10 01 00 00 (hex) gives 0x110, or 272. Each byte is widened to
    // unsigned 32 bits before its shift, so a high top byte cannot run into the sign bit of an
    // int.
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16) |
                        ((std::uint32_t) bytes[7] << 24);
    // The stored length counts the text only, without the eight header bytes or the closing zero.
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto document = documentOf (blob);
    // The space after the declaration and the absence of line breaks come from the single-line
    // format. The space after the root's name shows that the name ends there and attributes
    // follow.
    EXPECT_TRUE (document.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Meraxtor "));
    EXPECT_FALSE (document.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (document);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumAttributes(), 5);
    // Compared by index, so the order of the attributes is pinned as well as their values. A new
    // attribute must also change the count of 5 above and in the loop.
    const std::pair<const char*, const char*> attributes[] = {
        { "uiMode", "easy" }, { "uiScale", "100" }, { "updateCheck", "1" }, { "abSlot", "0" }, { "presetName", "Init" }
    };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), attributes[i].first);
        EXPECT_EQ (xml->getAttributeValue (i), attributes[i].second);
    }

    // 34 parameters plus one element for the inactive slot. The active slot has no element of its
    // own, because the root's own parameters are its content.
    ASSERT_EQ (xml->getNumChildElements(), 35);

    for (int i = 0; i < 34; ++i)
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), "PARAM");

    // With A active, only B is written, after the parameters. It wraps a complete inner state with
    // its own 34 entries, and its preset name is kept as abPresetName, not presetName.
    const auto* slot = xml->getChildElement (34);
    EXPECT_EQ (slot->getTagName(), "abSlot1");
    ASSERT_EQ (slot->getNumChildElements(), 1);
    EXPECT_EQ (slot->getChildElement (0)->getTagName(), "Meraxtor");
    EXPECT_EQ (slot->getChildElement (0)->getStringAttribute ("abPresetName"), "Init");
    EXPECT_EQ (slot->getChildElement (0)->getNumChildElements(), 34);
}

// A restored root becomes slot A, whichever letter was active on saving, and the stored slot goes
// to the other letter. Here the root carries B's drive of -7 and abSlot0 carries A's Kick Keeper,
// so after the restore A has -7 and B has Kick Keeper.
TEST (PluginState, ABlobSavedWithBActiveComesBackWithTheLettersTraded)
{
    MeraxtorAudioProcessor source;
    // This 5 does not survive: loading the preset sets the drive to 4, the value expected in B at
    // the end.
    set (source, Params::clipDrive, 5.0f);
    source.loadPresetByName ("Kick Keeper"); // A: the factory preset
    source.setAbSlot (1);
    set (source, Params::clipDrive, -7.0f); // B: Init with another drive
    const auto soundB = values (source);

    const auto blob = save (source);
    const auto xml = juce::parseXML (documentOf (blob));
    EXPECT_EQ (xml->getStringAttribute ("abSlot"), "1");
    ASSERT_NE (xml->getChildByName ("abSlot0"), nullptr);
    EXPECT_EQ (xml->getChildByName ("abSlot1"), nullptr);

    MeraxtorAudioProcessor restored;
    restore (restored, blob);

    EXPECT_EQ (restored.getCurrentAbSlot(), 0);
    expectValues (values (restored), soundB, "A holds the sound that was B");
    EXPECT_FLOAT_EQ (get (restored, Params::clipDrive), -7.0f);

    restored.setAbSlot (1);
    EXPECT_FLOAT_EQ (get (restored, Params::clipDrive), 4.0f) << "B holds the sound that was A";
    EXPECT_FLOAT_EQ (get (restored, Params::punchFocus), 90.0f);
    EXPECT_EQ (restored.getCurrentPresetName(), "Kick Keeper");
}

TEST (PluginState, ViewSettingsAndPresetNameAreRestoredAndClamped)
{
    MeraxtorAudioProcessor source;
    const auto fresh = save (source);

    // Each row changes one attribute of a fresh blob, so the other two columns hold the defaults:
    // easy, 100, true. The scale is held to 50..200: 20 gives 50, 500 gives 200, 175 stays. Text
    // without digits ends at the lower bound, not at 100. The mode is matched with its case, so
    // "Advanced" counts as easy.
    const struct
    {
        const char* attribute;
        const char* value;
        bool easy;
        int scale;
        bool check;
    } cases[] = {
        { "uiScale", "20", true, 50, true },        { "uiScale", "500", true, 200, true },
        { "uiScale", "175", true, 175, true },      { "uiScale", "abc", true, 50, true },
        { "uiMode", "advanced", false, 100, true }, { "uiMode", "Advanced", true, 100, true },
        { "updateCheck", "0", true, 100, false },   { "updateCheck", "1", true, 100, true },
    };

    for (const auto& c : cases)
    {
        MeraxtorAudioProcessor p;
        // Every setting starts at a value the row does not expect (120 appears in none), so a
        // restore that left a setting alone would fail.
        p.easyMode = !c.easy;
        p.uiScalePercent = 120;
        p.updateCheckEnabled = !c.check;
        restore (p, frame (withAttribute (fresh, c.attribute, c.value)));

        EXPECT_EQ (p.easyMode.load(), c.easy) << c.attribute << "=" << c.value;
        EXPECT_EQ (p.uiScalePercent.load(), c.scale) << c.attribute << "=" << c.value;
        EXPECT_EQ (p.updateCheckEnabled.load(), c.check) << c.attribute << "=" << c.value;
    }

    MeraxtorAudioProcessor named;
    restore (named, frame (withAttribute (fresh, "presetName", "")));
    EXPECT_EQ (named.getCurrentPresetName(), "");
}

TEST (PluginState, MalformedBlobsChangeNothing)
{
    MeraxtorAudioProcessor source;
    const auto good = save (source);
    const auto document = documentOf (good);

    // Works on a copy, so good stays intact for the other rows. The index must lie inside the
    // blob.
    auto withByte = [&] (size_t index, std::uint8_t value)
    {
        auto b = good;
        static_cast<std::uint8_t*> (b.getData())[index] = value;
        return b;
    };

    // 0x80000000 is negative when its four bytes are read as a signed 32-bit number. The halved
    // blob keeps its original length field, but a length past the data is not enough for refusal:
    // AcceptedVariants restores a whole document with one. Here the text itself is cut off. The
    // "other root" row renames both tags, so the XML stays well-formed and only the name is wrong.
    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withByte (0, 0x57) },
        { "zero length", frame (document, 0) },
        { "negative length", frame (document, 0x80000000LL) },
        { "length past the data of a cut document", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "not XML", frame ("this is not a document") },
        { "other root", frame (document.replace ("<Meraxtor ", "<Other ").replace ("</Meraxtor>", "</Other>")) },
        { "root without tag", frame ("<?xml version=\"1.0\"?>") },
        { "nested too deep for the reader's stack",
          frame ("<Meraxtor>" + juce::String::repeatedString ("<a>", 300000) + "</Meraxtor>") },
    };

    for (const auto& c : cases)
        expectChangesNothing (c.blob, c.what);

    MeraxtorAudioProcessor p;
    makeDistinct (p);
    const auto before = snapshot (p);
    // Called directly because a MemoryBlock cannot express a negative size. The second call passes
    // valid data, so only the size can be the reason for refusal.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (good.getData(), -5);
    EXPECT_TRUE (snapshot (p) == before) << "null or negative size";
}

// Blobs the framework's reader would misread: text that is not well-formed UTF-8 (the reader's
// strings step over a damaged character's next bytes, past quotes or the end of the text), and an
// instruction inside the root element followed by text (the reader loops on it for ever).
TEST (PluginState, TextTheReaderWouldMisreadIsRefused)
{
    // The rows are std::string so that damaged bytes reach the blob unchanged. 0xc3 and 0xda each
    // announce a two-byte character and 0xf0 a four-byte one, but the continuation bytes are
    // missing. A hex escape takes in every hex digit after it, so a letter from a to f straight
    // after \xc3 would change the byte; the "(" ends it.
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "a lead byte followed by an ASCII byte", "<Meraxtor uiScale=\"150\" presetName=\"a\xc3(b\"/>" },
        { "a lead byte before the closing quote", "<Meraxtor uiScale=\"150\" presetName=\"\xda\"/>" },
        { "a lead byte at the end", "<Meraxtor uiScale=\"150\"/><!--\xf0" },
        { "an instruction and text inside the root", "<Meraxtor uiScale=\"150\"><?x?>text</Meraxtor>" },
    };

    for (const auto& c : cases)
        expectChangesNothing (frameBytes (c.text), c.what);

    // Well-formed text outside ASCII is read.
    MeraxtorAudioProcessor p;
    // The bytes c3 a4 are a complete two-byte character, so this name differs from the refused
    // ones only in being well-formed.
    restore (p, frameBytes ("<Meraxtor uiScale=\"150\" presetName=\"B\xc3\xa4r\"/>"));
    EXPECT_EQ (p.uiScalePercent.load(), 150);
    EXPECT_EQ (p.getCurrentPresetName(), juce::String::fromUTF8 ("B\xc3\xa4r"));
}

// An attribute given twice is not well-formed XML, and the product never writes one: the blob is
// refused as a whole rather than read one way and saved another.
TEST (PluginState, ARepeatedAttributeIsRefused)
{
    expectChangesNothing (
        frame ("<Meraxtor uiScale=\"150\"><PARAM id=\"clipDrive\" value=\"3\" value=\"7\"/></Meraxtor>"));
}

// Documents that crashed the host (the framework's reader recursing without end, or once per
// level of an entity's or a misread text's nesting) or hung it (an instruction inside the root,
// written with an overlong '<' that the reader decoded as '<'); and a blob far larger than any
// the product writes.
TEST (PluginState, HostileBlobsChangeNothing)
{
    const auto deep = repeatedBytes ("<a>", 200000);
    // Three bytes whose payload bits are 0, 0 and 0x3c, the code of '<', which UTF-8 allows only
    // as a single byte. Being a separate string also keeps the "a" of "a>" from being read as part
    // of the last hex escape.
    const auto overlongLess = std::string ("\xe0\x80\xbc");
    std::string huge = "<Meraxtor uiScale=\"150\">";

    // Each entry is 33 bytes, so this takes about 1.6 million of them. The text is well-formed,
    // unlike the other nesting rows' unclosed elements.
    while (huge.size() < 50u * 1024 * 1024)
        huge += "<PARAM id=\"clipDrive\" value=\"3\"/>";

    huge += "</Meraxtor>";

    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "an entity that refers to itself",
          "<!DOCTYPE Meraxtor [<!ENTITY a \"&xa;\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>" },
        { "an entity of nested elements",
          "<!DOCTYPE Meraxtor [<!ENTITY a \"" + deep + "\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>" },
        { "a comment in the start tag hiding a quote", "<Meraxtor <!-- \" -->>" + deep + "\">" },
        { "nesting written with an overlong '<'",
          "<Meraxtor uiScale=\"150\">" + repeatedBytes (overlongLess + "a>", 200000) + "</Meraxtor>" },
        { "an instruction written with an overlong '<'",
          "<Meraxtor uiScale=\"150\">" + overlongLess + "?x?>text</Meraxtor>" },
        { "50 MB of repeated parameters", huge },
    };

    for (const auto& c : cases)
        expectChangesNothing (frameBytes (c.text), c.what);
}

// Numbers whose text overflows the framework's number reader (an exponent of more than nine
// digits, a minus sign before ten digits) are read as no value at all: the parameter takes its
// default, the view keeps its scale.
TEST (PluginState, NumbersBeyondTheFrameworksReaderAreDropped)
{
    for (const auto* value : { "1e30900076293945", "-1e-30900076293945", "0E+00000000012345678901" })
    {
        MeraxtorAudioProcessor p;
        // Set away from the default, so that falling back to the default can be told from leaving
        // the parameter alone. The ceiling entry of -3 shows that the rest of the document is
        // still read.
        set (p, Params::clipDrive, 9.0f);
        restore (p, frameBytes (
                        std::string (
                            "<Meraxtor uiScale=\"-2147483648\" abSlot=\"-99999999999\" updateCheck=\"-2147483648\">") +
                        "<PARAM id=\"clipDrive\" value=\"" + value +
                        "\"/><PARAM id=\"clipCeiling\" value=\"-3\"/></Meraxtor>"));
        EXPECT_FLOAT_EQ (get (p, Params::clipDrive), Params::Defaults::clipDrive) << value;
        EXPECT_FLOAT_EQ (get (p, Params::clipCeiling), -3.0f) << value;
        // A dropped number leaves the scale at the fresh processor's 100. Were it read as a very
        // small number, the clamp would give 50.
        EXPECT_EQ (p.uiScalePercent.load(), 100) << value;
        EXPECT_EQ (p.getCurrentAbSlot(), 0) << value;
    }
}

// The parameter tree takes a parameter's value from its last entry; the others are not kept, so
// they are not saved again.
TEST (PluginState, RepeatedParameterEntriesAreNotKept)
{
    MeraxtorAudioProcessor p;
    restore (p,
             frameBytes ("<Meraxtor uiScale=\"150\">" + repeatedBytes ("<PARAM id=\"clipDrive\" value=\"3\"/>", 1000) +
                         "<PARAM id=\"clipDrive\" value=\"7\"/></Meraxtor>"));
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 7.0f);

    const auto xml = juce::parseXML (documentOf (save (p)));
    ASSERT_NE (xml, nullptr);
    int entries = 0;

    // Visits the root's direct children only, so the clipDrive entry inside the stored slot is not
    // counted.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == Params::clipDrive)
            ++entries;

    EXPECT_EQ (entries, 1);
}

TEST (PluginState, AcceptedVariants)
{
    MeraxtorAudioProcessor source;
    set (source, Params::clipDrive, 9.0f);
    const auto good = save (source);
    const auto document = documentOf (good);

    // The root's name is matched without regard to case. A length 100 bytes too large is tolerated
    // as long as the text that is there is complete.
    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        { "upper-case root",
          frame (document.replace ("<Meraxtor ", "<MERAXTOR ").replace ("</Meraxtor>", "</MERAXTOR>")) },
        { "length past the data of a whole document",
          frame (document, (std::int64_t) document.getNumBytesAsUTF8() + 100) },
    };

    for (const auto& c : cases)
    {
        MeraxtorAudioProcessor p;
        restore (p, c.blob);
        EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 9.0f) << c.what;
        // Compares whole blobs, so neither the upper-case root nor the wrong length may find its
        // way into the next save.
        EXPECT_TRUE (save (p) == good) << c.what << ": the live tree keeps the one spelling";
    }
}

TEST (PluginState, MissingOrNonFiniteParameterEntriesGiveDefaults)
{
    MeraxtorAudioProcessor source;
    set (source, Params::clipDrive, 9.0f);
    set (source, Params::clipSoftness, 70.0f);
    set (source, Params::clipMix, 40.0f);
    auto xml = juce::parseXML (documentOf (save (source)));

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        if (param->getStringAttribute ("id") == Params::clipSoftness)
        {
            // The element is deleted along with its removal, so the loop must stop here: the
            // iterator would otherwise step on from a freed element.
            xml->removeChildElement (param, true);
            break;
        }
    }

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == Params::clipMix)
            param->setAttribute ("value", "nan");

    MeraxtorAudioProcessor p;
    // These differ both from the blob's original 70 and 40 and from the defaults of 25 and 100, so
    // the checks below can tell a default from a value left over.
    set (p, Params::clipSoftness, 90.0f);
    set (p, Params::clipMix, 10.0f);
    restore (p, frame (xml->toString (juce::XmlElement::TextFormat().singleLine())));

    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 9.0f);
    EXPECT_FLOAT_EQ (get (p, Params::clipSoftness), 25.0f);
    EXPECT_FLOAT_EQ (get (p, Params::clipMix), 100.0f);
}

TEST (PluginState, ABlobWithoutSlotsMakesItsStateSlotAAndKeepsB)
{
    MeraxtorAudioProcessor p;
    p.setAbSlot (1);
    set (p, Params::clipDrive, 2.0f);
    // Leaving B is what stores its drive of 2. Its text is taken afterwards, as a fixed copy to
    // compare with once the restore is done.
    p.setAbSlot (0);
    const auto slotB = p.getAbSlot (1).toXmlString();

    restore (p, frame ("<Meraxtor><PARAM id=\"clipDrive\" value=\"-4\"/></Meraxtor>"));

    EXPECT_EQ (p.getCurrentAbSlot(), 0);
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), -4.0f);
    EXPECT_EQ (p.getAbSlot (1).toXmlString(), slotB);
    // The restore fills the stored copy of A as well as the live parameters, without any slot
    // switch.
    EXPECT_FLOAT_EQ ((float) p.getAbSlot (0).getChildWithProperty ("id", Params::clipDrive).getProperty ("value"),
                     -4.0f);
}

TEST (AbSlots, SwitchingStoresTheSlotLeftAndLoadsTheOther)
{
    MeraxtorAudioProcessor p;
    EXPECT_EQ (p.getCurrentAbSlot(), 0);
    EXPECT_EQ (p.getAbSlot (0).toXmlString(), p.getAbSlot (1).toXmlString()) << "both start as the defaults";

    p.loadPresetByName ("Tape Warmth");
    // Out-of-range indexes are clamped: 5 becomes 1, and -3 below becomes 0. B still holds Init,
    // because the preset was loaded while A was active.
    p.setAbSlot (5); // acts as B
    EXPECT_EQ (p.getCurrentAbSlot(), 1);
    EXPECT_EQ (p.getCurrentPresetName(), "Init");
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 0.0f);

    set (p, Params::clipDrive, -2.0f);
    // The stored copy of the active slot lags behind the live state: the -2 just set is not in it
    // yet. If choosing the active slot again stored anything, this text would change.
    const auto storedB = p.getAbSlot (1).toXmlString();
    p.setAbSlot (1); // the active slot: nothing happens, not even a store
    EXPECT_EQ (p.getAbSlot (1).toXmlString(), storedB);

    p.setAbSlot (-3); // acts as A
    EXPECT_EQ (p.getCurrentAbSlot(), 0);
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 3.0f);
    EXPECT_FLOAT_EQ (get (p, Params::charMorph), 33.0f);
    EXPECT_EQ (p.getCurrentPresetName(), "Tape Warmth");

    // The -2 was stored when B was left for A, so it returns here.
    p.setAbSlot (1);
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), -2.0f);
}

// A host's own thread saves and restores while the message thread switches slots and loads
// presets: one lock keeps the slots, the active slot and the preset name whole.
TEST (AbSlots, HostThreadAndMessageThreadNeverWorkOnTheStateAtOnce)
{
    MeraxtorAudioProcessor p;
    makeDistinct (p);
    const auto blob = save (p);
    // Written by one thread and polled by the other, hence atomic.
    std::atomic<bool> done { false };

    std::thread host (
        [&]
        {
            for (int i = 0; i < 300; ++i)
            {
                restore (p, blob);
                juce::MemoryBlock b;
                p.getStateInformation (b);
            }
            done = true;
        });

    const char* presets[] = { "Init", "Club Master", "Destroyed" };

    // Runs until the host thread has finished its 300 rounds, so the two overlap for as long as
    // possible. The remainders by 2 and 3 pair each slot with each preset within six passes.
    for (int i = 0; !done; ++i)
    {
        p.setAbSlot (i % 2);
        p.loadPresetByName (presets[i % 3]);
    }

    host.join();

    // How the threads interleaved decides the state at this point, so the blob is restored once
    // more after the join. A processor that never saw the race must then save the same bytes;
    // anything left behind would show as a difference.
    restore (p, blob);
    MeraxtorAudioProcessor clean;
    restore (clean, blob);
    EXPECT_TRUE (save (p) == save (clean));
}

// A slot is installed as the live tree when it is loaded: whatever the blob named it, the live
// tree keeps its type, so the next blob is still one that a reader accepts.
TEST (PluginState, ASlotOfAnotherTypeCannotRenameTheLiveTree)
{
    MeraxtorAudioProcessor p;
    restore (
        p,
        frame ("<Meraxtor abSlot=\"0\"><PARAM id=\"clipDrive\" value=\"1\"/>"
               "<abSlot1><Foo abPresetName=\"X\"><PARAM id=\"clipDrive\" value=\"-5\"/></Foo></abSlot1></Meraxtor>"));
    // Only this switch installs the Foo tree; until now it was just stored as B.
    p.setAbSlot (1);
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), -5.0f);
    EXPECT_EQ (p.getCurrentPresetName(), "X");
    EXPECT_EQ (p.parameters.state.getType().toString(), "Meraxtor");

    // B is active when saved, so its sound is the root and comes back in A. Had the root been
    // named Foo, the blob would be refused and the drive would stay at its default of 0.
    MeraxtorAudioProcessor next;
    restore (next, save (p));
    EXPECT_FLOAT_EQ (get (next, Params::clipDrive), -5.0f);
}
