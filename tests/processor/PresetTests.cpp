/*
 * Drives preset handling through a processor that lives in a temporary home folder, from the
 * factory table to user files on disk. Tests put files into the presets folder either by a save or
 * by writing raw bytes, then load, list or delete them by name and compare parameters, the live
 * tree, the current name and the folder's contents. Most expectations depend on the state left by
 * the step before, so steps within a test can't be reordered freely. Refusals are checked by
 * taking the state first and comparing it after the failed call.
 */
#include "Platform.h"
#include "StateTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <iterator>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace statekit;

namespace
{
// GoogleTest builds a new fixture for each test, so no preset file or parameter value carries over
// from one test to another. Members are destroyed in reverse order, so the processor goes before
// the home folder it works in.
class Presets : public ::testing::Test
{
protected:
    ScopedHome home; // before the processor: its construction creates the presets folder
    MeraxtorAudioProcessor p;

    // Spells the path out instead of calling presetsFolder(), so that the code under test can be
    // checked against it.
    juce::File folder() const { return home.home().getChildFile ("Documents/Norvane Sela/Meraxtor/Presets"); }
    // Takes the name as it is, with no sanitising. This lets a test place a file such as
    // "a,b.meraxpreset", which a save would store under another name.
    juce::File file (const juce::String& name) const { return folder().getChildFile (name + ".meraxpreset"); }

    // Keeps the list's own order, which the sorting test relies on, and filters by the factory
    // flag, not by name. A user file called "Init" therefore stays in.
    juce::StringArray userNames()
    {
        juce::StringArray names;

        for (const auto& entry : p.listPresetNames())
            if (!entry.factory)
                names.add (entry.name);

        return names;
    }

    void writeFile (const juce::String& name, const juce::String& text)
    {
        // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE (file (name).replaceWithText (text));
    }

    // Every parameter away from its default, so a load shows what it sets.
    void scramble()
    {
        // Works on the normalised 0 to 1 range. A default of 0.5 goes to 0.9 and one just above it
        // to 0.1, so each value is set at least 0.4 away from its default.
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (param->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    }
};
} // namespace

TEST_F (Presets, TheDocumentsFolderComesFromTheHomeFolder)
{
    EXPECT_EQ (Platform::userDocumentsFolder(), home.home().getChildFile ("Documents"));
    EXPECT_EQ (presetsFolder(), folder());
    EXPECT_TRUE (folder().isDirectory()) << "created by the processor's construction";

    // the user's own documents folder, as the desktop's user-dirs file names it
    ASSERT_TRUE (home.home().getChildFile ("Papers").createDirectory());
    // create() also makes the missing .config folder, which has to exist before the text can be
    // written into it.
    ASSERT_TRUE (home.home().getChildFile (".config/user-dirs.dirs").create());
    ASSERT_TRUE (
        home.home().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    // The same process got another answer a few lines up, so the folder must be looked up again on
    // each call and not kept from the first.
    EXPECT_EQ (Platform::userDocumentsFolder(), home.home().getChildFile ("Papers"));
}

TEST_F (Presets, EveryFactoryRowLoadsExactlyItsValues)
{
    ASSERT_EQ (factoryPresets().size(), 24u);

    for (const auto& preset : factoryPresets())
    {
        // Without this, a parameter that the load fails to reset could pass because it still stood
        // at its default.
        scramble();
        ASSERT_TRUE (p.loadPresetByName (preset.name)) << preset.name;
        EXPECT_EQ (p.getCurrentPresetName(), preset.name);

        // A row lists just what differs from the defaults, so the expectation starts from all
        // defaults and the row's entries are laid over them. A parameter the row leaves out must
        // come back to its default.
        auto expected = defaults (p);

        for (const auto& v : preset.values)
        {
            auto* param = p.parameters.getParameter (v.parameterID);
            // Has to be fatal, as the pointer is used on the next line; a mistyped ID in the table
            // ends here.
            ASSERT_NE (param, nullptr) << preset.name << " " << v.parameterID;
            // The table holds plain units such as dB or percent, while the compared values are
            // normalised.
            expected[v.parameterID] = param->convertTo0to1 (v.value);
        }

        expectValues (values (p), expected, preset.name);
    }

    p.loadPresetByName ("Destroyed");
    EXPECT_EQ (get (p, Params::oversampling), 3.0f);
    // The stored 3 is a position in the list of choices, not a factor; its text is what shows that
    // it means 8x.
    EXPECT_EQ (p.parameters.getParameter (Params::oversampling)->getCurrentValueAsText(), "8x");
}

// The published values of every factory row, written out independently of the table in the
// source, so that a mistyped value or a dropped entry shows.
TEST_F (Presets, FactoryRowsHoldTheirPublishedValues)
{
    // Each row is a name and a space-separated list of id=value entries in the order of the source
    // table. The empty text of "Init" gives no tokens, so that preset must hold no values at all.
    const std::pair<const char*, const char*> rows[] = {
        { "Init", "" },
        { "Transparent 0.5 dB", "clipDrive=0.5 clipSoftness=15 clipCeiling=-1" },
        { "Modern Master", "clipDrive=2 clipSoftness=25 punchAmount=25 punchSensitivity=55 clipCeiling=-0.3" },
        { "Streaming Safe", "clipDrive=1.5 clipSoftness=30 punchAmount=20 clipCeiling=-1" },
        { "Gentle Peak Catch", "clipDrive=0.8 clipSoftness=45 clipStereoLink=100 clipCeiling=-0.5" },
        { "Loud And Proud",
          "clipDrive=4.5 clipSoftness=20 punchAmount=55 punchSensitivity=60 charMorph=20 charColor=30" },
        { "Club Master", "clipDrive=6 clipSoftness=12 punchAmount=70 punchAttack=2 punchFocus=120 charMorph=15" },
        { "Target 3 dB", "targetOn=1 targetAmount=3 targetSpeed=35 targetMaxDrive=10 punchAmount=50 clipSoftness=20" },
        { "Tape Warmth", "clipDrive=3 clipSoftness=55 charMorph=33 charColor=40 charHarmonics=25 punchAmount=30" },
        { "Round Bus Glue", "clipDrive=2.5 clipSoftness=65 charMorph=38 charColor=35 charHarmonics=18 clipMix=85" },
        { "Console Drive",
          "clipDrive=4 clipSoftness=40 charMorph=67 charColor=55 charAsymmetry=30 charHarmonics=40 charBias=0.15" },
        { "Valve Ceiling", "clipDrive=5 clipSoftness=50 charMorph=72 charColor=65 charAsymmetry=45 charHarmonics=55 "
                           "charBias=-0.2 punchAmount=35" },
        { "Kick Keeper", "clipDrive=4 clipSoftness=18 punchAmount=85 punchSensitivity=70 punchAttack=1.5 "
                         "punchRelease=90 punchFocus=90" },
        { "Snare Snap", "clipDrive=3.5 clipSoftness=22 punchAmount=75 punchSensitivity=65 punchAttack=2.5 "
                        "punchRelease=140 punchFocus=1800" },
        { "Drum Bus Impact",
          "clipDrive=5 clipSoftness=25 punchAmount=65 punchSensitivity=60 punchAttack=3 clipStereoLink=80" },
        { "Folded Bus", "clipDrive=6 clipSoftness=10 charMorph=90 charColor=70 charHarmonics=65 clipMix=70" },
        { "Parallel Crush", "clipDrive=12 clipSoftness=5 charMorph=80 charHarmonics=80 clipMix=40" },
        { "Wide Open", "clipDrive=5.5 charMorph=60 charAsymmetry=55 clipStereoLink=35 channelLink=40" },
        { "Chaos Touch", "clipDrive=3 charMorph=40 chaosOn=1 chaosAmount=12 punchAmount=40" },
        { "Chaos Colour", "clipDrive=4.5 charMorph=55 chaosOn=1 chaosAmount=35 charHarmonics=45 punchAmount=45" },
        { "Chaos Unleashed",
          "clipDrive=8 charMorph=85 chaosOn=1 chaosAmount=80 charAsymmetry=60 charHarmonics=70 clipMix=75" },
        { "Destroyed", "clipDrive=18 clipSoftness=0 charMorph=100 charHarmonics=100 charAsymmetry=80 chaosOn=1 "
                       "chaosAmount=100 oversampling=3" },
        { "Fold Machine", "clipDrive=14 charMorph=100 charColor=90 charBias=0.6 chaosOn=1 chaosAmount=55 clipMix=60" },
        { "Stereo Shredder", "clipDrive=10 clipStereoLink=0 channelLink=0 charAsymmetry=70 chaosOn=1 chaosAmount=65" },
    };

    // Fatal, because the loop below indexes the factory table by the position in this one.
    ASSERT_EQ (factoryPresets().size(), std::size (rows));

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& [name, listed] = rows[i];
        const auto& preset = factoryPresets()[i];
        EXPECT_STREQ (preset.name, name);

        const auto entries = juce::StringArray::fromTokens (listed, " ", "");
        EXPECT_EQ (preset.values.size(), (size_t) entries.size()) << name;

        // Bounded by both sizes, so a row with a missing or extra entry is reported by the size
        // check above and not read past its end.
        for (size_t k = 0; k < preset.values.size() && k < (size_t) entries.size(); ++k)
        {
            EXPECT_EQ (juce::String (preset.values[k].parameterID),
                       entries[(int) k].upToFirstOccurrenceOf ("=", false, false))
                << name;
            // Exact comparison is right here: both sides are the float nearest to the same decimal
            // number, with no conversion between them.
            EXPECT_EQ (preset.values[k].value,
                       entries[(int) k].fromFirstOccurrenceOf ("=", false, false).getFloatValue())
                << name << " " << entries[(int) k];
        }

        // The second half checks what reaches the processor, not what the table says, so it starts
        // again from values far from the defaults.
        scramble();
        ASSERT_TRUE (p.loadPresetByName (name));

        for (const auto& entry : entries)
        {
            const auto id = entry.upToFirstOccurrenceOf ("=", false, false);
            const auto plain = entry.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            // The value has been through the normalised range and back, so it may differ by
            // rounding. The tolerance grows with the size: 0.18 for a punchFocus of 1800, but
            // 0.0001 for a charBias of 0.15, where the floor of 1 applies.
            EXPECT_NEAR (get (p, id.toRawUTF8()), plain, 1.0e-4f * juce::jmax (1.0f, std::abs (plain)))
                << name << " " << id;
        }
    }
}

// A factory preset sets parameters only: the view settings (mode, zoom, update checks, the A/B
// letter) and every property of the live tree stay as they were.
TEST_F (Presets, LoadingAFactoryPresetChangesNoViewSetting)
{
    // The view settings are brought in through a saved state from a second processor, the way a
    // host would restore them, and each of them is checked again after every load.
    MeraxtorAudioProcessor source;
    source.easyMode = false;
    source.uiScalePercent = 135;
    source.updateCheckEnabled = false;
    restore (p, save (source));
    // Slot 1 is chosen so that a load that went back to slot 0 would be noticed.
    p.setAbSlot (1);

    // the properties a restored state leaves on the live tree
    for (const auto& [property, value] :
         { std::pair<const char*, juce::var> { "uiMode", "advanced" }, { "uiScale", 135 }, { "updateCheck", 0 } })
        p.parameters.state.setProperty (property, value, nullptr);

    const auto properties = [this]
    {
        // Copies the properties and leaves out the children. The PARAM children are expected to
        // change with every preset and would make the comparison fail.
        juce::ValueTree root (p.parameters.state.getType());
        root.copyPropertiesFrom (p.parameters.state, nullptr);
        return root.toXmlString();
    };
    const auto before = properties();
    // Makes sure the settings are really on the tree; otherwise the comparisons below could pass
    // on properties that were missing from the start.
    ASSERT_TRUE (before.contains ("uiMode=\"advanced\"") && before.contains ("uiScale=\"135\"")) << before;

    for (const auto& preset : factoryPresets())
    {
        ASSERT_TRUE (p.loadPresetByName (preset.name));
        EXPECT_FALSE (p.easyMode.load()) << preset.name;
        EXPECT_EQ (p.uiScalePercent.load(), 135) << preset.name;
        EXPECT_FALSE (p.updateCheckEnabled.load()) << preset.name;
        EXPECT_EQ (p.getCurrentAbSlot(), 1) << preset.name;
        EXPECT_EQ (properties(), before) << preset.name;
    }
}

TEST_F (Presets, FactoryTableNamesAndCategoriesInOrder)
{
    const char* expected[][2] = {
        { "Init", "Basics" },
        { "Transparent 0.5 dB", "Clean Mastering" },
        { "Modern Master", "Clean Mastering" },
        { "Streaming Safe", "Clean Mastering" },
        { "Gentle Peak Catch", "Clean Mastering" },
        { "Loud And Proud", "Loud Mastering" },
        { "Club Master", "Loud Mastering" },
        { "Target 3 dB", "Loud Mastering" },
        { "Tape Warmth", "Warm" },
        { "Round Bus Glue", "Warm" },
        { "Console Drive", "Analog" },
        { "Valve Ceiling", "Analog" },
        { "Kick Keeper", "Punch" },
        { "Snare Snap", "Punch" },
        { "Drum Bus Impact", "Punch" },
        { "Folded Bus", "Creative" },
        { "Parallel Crush", "Creative" },
        { "Wide Open", "Creative" },
        { "Chaos Touch", "Chaos" },
        { "Chaos Colour", "Chaos" },
        { "Chaos Unleashed", "Chaos" },
        { "Destroyed", "Experimental" },
        { "Fold Machine", "Experimental" },
        { "Stereo Shredder", "Experimental" },
    };

    const auto list = p.listPresetNames();
    // In a new home folder there are no user presets, so the whole list is the factory table.
    ASSERT_EQ (list.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        // Position counts as well as content: swapping two rows of the table fails here even if
        // both names and categories are right.
        EXPECT_EQ (list[i].name, expected[i][0]);
        EXPECT_EQ (list[i].category, expected[i][1]);
        EXPECT_TRUE (list[i].factory);
    }
}

TEST_F (Presets, SavedNamesAreSanitised)
{
    // The cases fix the order of the steps. Three spaces and 70 y are cut to 64 characters first,
    // which leaves 61 y once the spaces are trimmed. "  A/B: mix?  " loses its forbidden
    // characters and then its outer spaces. A name with nothing left is refused, and so is an
    // exact factory name, while "init" differs in case and is allowed.
    const struct
    {
        juce::String name;
        bool saved;
        juce::String stored;
    } cases[] = {
        { "Init", false, {} },
        { "init", true, "init" },
        { "  A/B: mix?  ", true, "AB mix" },
        { juce::String::repeatedString ("x", 100), true, juce::String::repeatedString ("x", 64) },
        { "   " + juce::String::repeatedString ("y", 70), true, juce::String::repeatedString ("y", 61) },
        { "\"#@,;:<>*^|?\\/", false, {} },
        { "   ", false, {} },
        { "Kick Keeper", false, {} },
    };

    for (const auto& c : cases)
    {
        // The cases run on one processor, so a refused name must leave the name stored by an
        // earlier case, not a fixed one.
        const auto before = p.getCurrentPresetName();
        EXPECT_EQ (p.saveUserPreset (c.name), c.saved) << c.name;

        if (c.saved)
        {
            EXPECT_TRUE (file (c.stored).existsAsFile()) << c.name;
            EXPECT_EQ (p.getCurrentPresetName(), c.stored);
        }
        else
        {
            EXPECT_EQ (p.getCurrentPresetName(), before);
        }
    }

    // The four files are "init", "AB mix", the 64 x and the 61 y.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles), 4) << "nothing written for the refused names";

    const auto list = p.listPresetNames();
    // The factory "Init" keeps the first place although a user preset now differs from it by case
    // alone.
    EXPECT_EQ (list[0].name, "Init");
    EXPECT_TRUE (userNames().contains ("init"));
}

TEST_F (Presets, ASavedFileIsTheTreeWithoutTheViewModeInTheFrameworkTextFormat)
{
    MeraxtorAudioProcessor source;
    source.easyMode = false;
    source.uiScalePercent = 125;
    restore (p, save (source)); // the live tree now carries the view settings as properties
    // 4.5 has an exact binary form, so its text in the file can be compared literally.
    set (p, Params::clipDrive, 4.5f);

    ASSERT_TRUE (p.saveUserPreset ("Mine"));
    const auto text = file ("Mine").loadFileAsString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Meraxtor "));
    EXPECT_TRUE (text.contains ("\r\n  <PARAM id=\"clipDrive\" value=\"4.5\"/>\r\n"));
    EXPECT_FALSE (text.contains ("uiMode"));
    EXPECT_TRUE (text.contains ("uiScale=\"125\""));
    EXPECT_TRUE (text.endsWith ("</Meraxtor>\r\n"));
    // Once every CR LF pair is taken out, a line feed that is left over would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // byte for byte what the framework writes for the same tree
    auto tree = p.parameters.copyState();
    // The view mode is the one property a preset file leaves out; uiScale stays in, as checked
    // above.
    tree.removeProperty ("uiMode", nullptr);
    // Lies in the home folder and not in the presets folder, so it can't show up as a preset.
    const auto reference = home.home().getChildFile ("reference.xml");
    ASSERT_TRUE (tree.createXml()->writeTo (reference));
    juce::MemoryBlock saved, expected;
    ASSERT_TRUE (file ("Mine").loadFileAsData (saved));
    ASSERT_TRUE (reference.loadFileAsData (expected));
    EXPECT_TRUE (saved == expected);

    // loading it keeps the view mode that was live before
    p.parameters.state.setProperty ("uiMode", "advanced", nullptr);
    // The file has no uiMode, so replacing the live tree by the file's tree alone would lose it;
    // the load has to carry the live value over.
    ASSERT_TRUE (p.loadPresetByName ("Mine"));
    EXPECT_EQ (p.parameters.state.getProperty ("uiMode").toString(), "advanced");
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 4.5f);
    EXPECT_EQ (p.getCurrentPresetName(), "Mine");
}

TEST_F (Presets, OverwriteDeleteAndTheCurrentName)
{
    set (p, Params::clipDrive, 3.0f);
    ASSERT_TRUE (p.saveUserPreset ("Mine"));
    set (p, Params::clipDrive, 5.0f);
    // Saving under a name that exists replaces the file without any question; the load below must
    // give 5, not the earlier 3.
    ASSERT_TRUE (p.saveUserPreset ("Mine"));
    ASSERT_TRUE (p.saveUserPreset ("Other"));

    // Moves clipDrive away from 5 first, so that the value checked next has to come from the file.
    p.loadPresetByName ("Init");
    ASSERT_TRUE (p.loadPresetByName ("Mine"));
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 5.0f);

    EXPECT_TRUE (p.deleteUserPreset ("Other"));
    EXPECT_EQ (p.getCurrentPresetName(), "Mine") << "deleting another preset keeps the name";
    EXPECT_TRUE (p.deleteUserPreset ("Mine"));
    // Deleting the current preset leaves its name pointing at nothing, so the name falls back to
    // "Init".
    EXPECT_EQ (p.getCurrentPresetName(), "Init");
    EXPECT_FALSE (file ("Mine").exists());

    EXPECT_FALSE (p.deleteUserPreset ("Mine")) << "missing file";
    EXPECT_FALSE (p.deleteUserPreset ("Init")) << "factory";
    EXPECT_FALSE (p.loadPresetByName ("Mine"));
}

TEST_F (Presets, UserPresetsListAfterTheFactoryOnesIgnoringCase)
{
    // Written out of order on purpose, with mixed case and a name shared with a factory preset.
    for (const auto* name : { "beta", "_x", "Alpha", "Init", "9 lives" })
        writeFile (name, "<Meraxtor/>");

    // Neither this file, which has another extension, nor the folder below, which has the right
    // one, may be listed: 24 factory rows and five user files make 29.
    ASSERT_TRUE (folder().getChildFile ("notes.txt").replaceWithText ("not a preset"));
    ASSERT_TRUE (folder().getChildFile ("sub.meraxpreset").createDirectory());

    const auto list = p.listPresetNames();
    ASSERT_EQ (list.size(), 29);
    EXPECT_EQ (list[23].name, "Stereo Shredder");
    // The underscore comes last because letters are compared in upper case: "_" has a higher code
    // than "Z" but a lower one than "a".
    EXPECT_EQ (userNames(), juce::StringArray ({ "9 lives", "Alpha", "beta", "Init", "_x" }));
    // Index 27 is the fourth user entry, after the 24 factory rows at 0 to 23.
    EXPECT_FALSE (list[27].factory) << "a user file named like a factory preset is listed on its own";
    EXPECT_TRUE (list[27].category.isEmpty());
}

// Covers a different reason for refusal with each file: no XML, a wrong root, too many bytes, too
// much nesting, a folder, and no file at all. "Deep" has 900,021 bytes, below the 1 MiB that
// "Huge" exceeds, so it must be refused for its nesting and not its size.
TEST_F (Presets, FilesThatCannotBeLoadedChangeNothing)
{
    writeFile ("NotXml", "this is not xml");
    writeFile ("OtherRoot", "<Other><PARAM id=\"clipDrive\" value=\"5\"/></Other>");
    writeFile ("Huge", "<Meraxtor><PARAM id=\"clipDrive\" value=\"5\"/><!--" +
                           juce::String::repeatedString ("x", 1024 * 1024) + "--></Meraxtor>");
    // small enough to be read, nested deep enough to overflow the reader's stack
    writeFile ("Deep", "<Meraxtor>" + juce::String::repeatedString ("<a>", 300000) + "</Meraxtor>");
    ASSERT_TRUE (folder().getChildFile ("Folder.meraxpreset").createDirectory());

    set (p, Params::clipDrive, 2.0f);
    p.loadPresetByName ("Club Master");
    p.parameters.state.setProperty ("uiMode", "advanced", nullptr);
    const auto before = snapshot (p);
    // The text of the whole tree is compared too, so a lost uiMode or a property taken from a
    // refused file would be seen.
    const auto tree = p.parameters.copyState().toXmlString();

    for (const auto* name : { "Missing", "NotXml", "OtherRoot", "Huge", "Deep", "Folder" })
    {
        EXPECT_FALSE (p.loadPresetByName (name)) << name;
        EXPECT_TRUE (snapshot (p) == before) << name;
        EXPECT_EQ (p.parameters.copyState().toXmlString(), tree) << name;
    }
}

TEST_F (Presets, FilesFromOutsideAreReadCarefully)
{
    // any case of the root tag, missing entries, and values that are not finite numbers (or
    // whose exponent overflows the framework's number reader)
    writeFile ("Outside", "<MERAXTOR uiScale=\"80\">"
                          "<PARAM id=\"clipDrive\" value=\"7\"/>"
                          "<PARAM id=\"clipMix\" value=\"nan\"/>"
                          "<PARAM id=\"clipSoftness\" value=\"inf\"/>"
                          "<PARAM id=\"punchAmount\" value=\"1e39\"/>"
                          "<PARAM id=\"outGain\" value=\"1e30900076293945\"/>"
                          "<PARAM id=\"inputTrim\" value=\"-5e-30900076293945\"/>"
                          "<PARAM id=\"charColor\" value=\"60\"/>"
                          "<PARAM id=\"unknownThing\" value=\"3\"/>"
                          "</MERAXTOR>");

    scramble();
    ASSERT_TRUE (p.loadPresetByName ("Outside"));

    // Just clipDrive and charColor carry usable numbers. Entries that are missing or not finite
    // must end at the default, not at the scrambled value, and the unknown ID must have no effect.
    auto expected = defaults (p);
    expected[Params::clipDrive] = p.parameters.getParameter (Params::clipDrive)->convertTo0to1 (7.0f);
    expected[Params::charColor] = p.parameters.getParameter (Params::charColor)->convertTo0to1 (60.0f);
    expectValues (values (p), expected, "Outside");
    // The root tag matches in any case, but the file's spelling must not become the type of the
    // live tree.
    EXPECT_EQ (p.parameters.state.getType().toString(), "Meraxtor");

    // and a preset file just under the limit still loads
    writeFile ("Large", "<Meraxtor><PARAM id=\"clipDrive\" value=\"1\"/><!--" +
                            juce::String::repeatedString ("x", 1000 * 1000) + "--></Meraxtor>");
    // A million characters and the short markup around them stay below 1,048,576 bytes.
    EXPECT_TRUE (p.loadPresetByName ("Large"));
}

// Files the framework's reader would misread on its own: bytes that are not well-formed UTF-8
// (read as Windows-1252, as the framework reads other text that is not UTF-8), an attribute given
// twice (not well-formed: refused), and an instruction inside the root followed by text (refused:
// the framework's reader would loop on it for ever).
TEST_F (Presets, FilesTheReaderWouldMisreadLoadAsTheyAreSaved)
{
    // Writes the bytes unchanged; writeFile takes a juce::String and would turn them into valid
    // UTF-8.
    const auto writeBytes = [this] (const juce::String& name, const std::string& bytes)
    { ASSERT_TRUE (file (name).replaceWithData (bytes.data(), bytes.size())); };

    // The byte \xda starts a two-byte sequence in UTF-8. A loose decoder would swallow the "-"
    // after it and miss the end of the comment, and with it the parameter.
    writeBytes ("Latin", "<?xml version=\"1.0\"?><!-- caf\xe9 \xda--><Meraxtor><PARAM id=\"clipDrive\" value=\"5\"/>"
                         "</Meraxtor>");
    ASSERT_TRUE (p.loadPresetByName ("Latin"));
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 5.0f);

    writeBytes ("Marked", "\xef\xbb\xbf<Meraxtor><PARAM id=\"clipDrive\" value=\"4\"/></Meraxtor>");
    ASSERT_TRUE (p.loadPresetByName ("Marked"));
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 4.0f);

    writeBytes ("Twice", "<Meraxtor><PARAM id=\"clipDrive\" value=\"3\" value=\"7\"/></Meraxtor>");
    EXPECT_FALSE (p.loadPresetByName ("Twice"));
    // Still 4 from "Marked": neither of the two competing values, 3 and 7, may get through. The
    // next refusal relies on the same 4.
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 4.0f);

    writeBytes ("Instruction", "<Meraxtor><PARAM id=\"clipDrive\" value=\"9\"/><?x?>text</Meraxtor>");
    EXPECT_FALSE (p.loadPresetByName ("Instruction"));
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 4.0f);
}

// Files that crashed the host: the framework's reader recursing without end through an entity
// that refers to itself, or once per level of an entity's nesting or of elements a comment in a
// start tag hid from a byte-level guard; and a file that is only a byte-order mark, which the
// framework's decoder read past.
TEST_F (Presets, HostileFilesChangeNothing)
{
    const auto writeBytes = [this] (const juce::String& name, const std::string& bytes)
    { ASSERT_TRUE (file (name).replaceWithData (bytes.data(), bytes.size())); };

    // 200,000 levels take 600,000 bytes, so the files built from this stay under the size limit
    // and have to be refused for what they contain.
    const auto deep = repeatedBytes ("<a>", 200000);
    writeBytes ("Entity", "<!DOCTYPE Meraxtor [<!ENTITY a \"&xa;\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>");
    writeBytes ("Entity nest",
                "<!DOCTYPE Meraxtor [<!ENTITY a \"" + deep + "\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>");
    writeBytes ("Comment quote", "<Meraxtor <!-- \" -->>" + deep + "\">");
    writeBytes ("Mark", "\xef\xbb\xbf");

    set (p, Params::clipDrive, 2.0f);
    p.parameters.state.setProperty ("uiMode", "advanced", nullptr);
    const auto before = snapshot (p);
    // Both entity files set uiScale to 150 on their root, so a load that applied the root before
    // failing would show up in this text.
    const auto tree = p.parameters.copyState().toXmlString();

    for (const auto* name : { "Entity", "Entity nest", "Comment quote", "Mark" })
    {
        EXPECT_FALSE (p.loadPresetByName (name)) << name;
        EXPECT_TRUE (snapshot (p) == before) << name;
        EXPECT_EQ (p.parameters.copyState().toXmlString(), tree) << name;
    }
}

// Every listed user preset is the file it names: loading and deleting act on exactly that file,
// even when sanitising would change its name ("a,b" beside "ab"); a text that is not a listed
// name, however close or however path-like, reaches no file at all.
TEST_F (Presets, EveryListedUserPresetLoadsAndDeletesItsOwnFile)
{
    const auto presetText = [] (float drive)
    { return "<Meraxtor><PARAM id=\"clipDrive\" value=\"" + juce::String (drive) + "\"/></Meraxtor>"; };

    // "ab" holds 8 and "a,b" holds -8, so a load that sanitised "a,b" to "ab" would give the wrong
    // sign.
    set (p, Params::clipDrive, 8.0f);
    ASSERT_TRUE (p.saveUserPreset ("ab"));

    // copied in from outside: names the save would never write
    const std::pair<juce::String, float> outside[] = {
        { "a,b", -8.0f },
        { "x.y", 1.0f },
        { " lead", 2.0f },
        { "semi;colon", 3.0f },
        { "#tag?", 4.0f },
        { juce::String::fromUTF8 ("\xc3\x9c"
                                  "ber \xc3\xa9t\xc3\xa9"),
          5.0f },
    };

    for (const auto& [name, drive] : outside)
        writeFile (name, presetText (drive));

    // files that the list does not show
    ASSERT_TRUE (folder().getSiblingFile ("x.meraxpreset").replaceWithText (presetText (6.0f)));
    ASSERT_TRUE (folder().getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder().getChildFile ("sub/inner.meraxpreset").replaceWithText (presetText (7.0f)));

    std::map<juce::String, float> expected { { "ab", 8.0f } };

    for (const auto& [name, drive] : outside)
        expected[name] = drive;

    const auto listed = userNames();
    // Equal counts, together with the lookup of each listed name below, mean that no file is
    // missing and none is listed that shouldn't be.
    ASSERT_EQ ((size_t) listed.size(), expected.size());

    for (const auto& name : listed)
    {
        ASSERT_EQ (expected.count (name), 1u) << name;
        // Puts clipDrive back to its default, so that a load that did nothing can't pass on the
        // value of the previous round.
        p.loadPresetByName ("Init");
        EXPECT_TRUE (p.loadPresetByName (name)) << name;
        EXPECT_FLOAT_EQ (get (p, Params::clipDrive), expected[name]) << name;
        EXPECT_EQ (p.getCurrentPresetName(), name);
    }

    p.loadPresetByName ("Init");
    const auto before = snapshot (p);

    // Many of these would reach a real file if the name were cleaned up or joined to the folder's
    // path: trimming turns " ab" into "ab", dropping the slash does the same to "a/b", "../x" is
    // the file beside the folder, and "../Presets/ab" leads back to "ab" itself.
    for (const auto* name :
         { " ab", "ab ", "AB", "a/b", "ab.meraxpreset", "../x", "../Presets/ab", "sub/inner", "sub", "", "." })
    {
        EXPECT_FALSE (p.loadPresetByName (name)) << name;
        EXPECT_FALSE (p.deleteUserPreset (name)) << name;
        EXPECT_TRUE (snapshot (p) == before) << name;
    }

    EXPECT_TRUE (folder().getSiblingFile ("x.meraxpreset").existsAsFile());
    EXPECT_TRUE (folder().getChildFile ("sub/inner.meraxpreset").existsAsFile());

    // each delete removes its own file and no other
    for (const auto& name : listed)
    {
        // Checked before each delete, so that a file taken away by an earlier round is noticed.
        EXPECT_TRUE (file (name).existsAsFile()) << name;
        EXPECT_TRUE (p.deleteUserPreset (name)) << name;
        EXPECT_FALSE (file (name).exists()) << name;
        EXPECT_FALSE (userNames().contains (name)) << name;
    }

    EXPECT_TRUE (userNames().isEmpty());
    EXPECT_TRUE (folder().getSiblingFile ("x.meraxpreset").existsAsFile());
    EXPECT_TRUE (folder().getChildFile ("sub/inner.meraxpreset").existsAsFile());
}

// Only regular files are presets. A pipe named like one was listed, and loading it waited for
// ever in open() for a writer (on the message thread, holding the state lock); a link that
// points at itself was listed but could be neither loaded nor deleted.
TEST_F (Presets, OnlyRegularFilesAreListedLoadedOrDeleted)
{
    set (p, Params::clipDrive, 6.0f);
    ASSERT_TRUE (p.saveUserPreset ("Real"));
    const auto path = [this] (const char* name) { return file (name).getFullPathName().toStdString(); };
    ASSERT_EQ (mkfifo (path ("Pipe").c_str(), 0644), 0);
    ASSERT_EQ (symlink (path ("Loop").c_str(), path ("Loop").c_str()), 0);
    // This link leads to a valid preset and is still refused: the kind of the entry itself
    // decides, not what it points to.
    ASSERT_EQ (symlink (path ("Real").c_str(), path ("Link").c_str()), 0);
    ASSERT_TRUE (file ("Folder").createDirectory());

    EXPECT_EQ (userNames().joinIntoString ("|"), "Real");

    // The file holds 6, so a load that followed "Link" would change the live value and be seen.
    set (p, Params::clipDrive, 1.0f);
    const auto before = snapshot (p);

    for (const auto* name : { "Pipe", "Loop", "Link", "Folder" })
    {
        // Runs on a second thread so that a load stuck on the pipe can be timed out. The lambda
        // refers to the loop variable, which is fine because the result is collected within the
        // same round.
        auto load = std::async (std::launch::async, [&] { return p.loadPresetByName (name); });

        // A stuck load has to be released before the round ends, since get() and the destructor of
        // a future from std::async both wait for the thread. Opening the pipe for writing with
        // O_NONBLOCK frees a waiting reader, and fails at once instead of blocking if there is
        // none.
        if (load.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << name << ": the load is still waiting";
            // a writer that comes and goes lets the waiting open() return, and the read then ends
            ::close (::open (path (name).c_str(), O_WRONLY | O_NONBLOCK));
            load.wait();
        }

        EXPECT_FALSE (load.get()) << name;
        EXPECT_TRUE (snapshot (p) == before) << name;
        EXPECT_FALSE (p.deleteUserPreset (name)) << name;
    }

    struct stat info;
    // lstat looks at the entry itself. stat would fail on the link that points to itself, and for
    // "Link" it would report on "Real".
    EXPECT_EQ (lstat (path ("Pipe").c_str(), &info), 0);
    EXPECT_EQ (lstat (path ("Loop").c_str(), &info), 0);
    EXPECT_EQ (lstat (path ("Link").c_str(), &info), 0);
    EXPECT_TRUE (file ("Real").existsAsFile());
    EXPECT_TRUE (p.loadPresetByName ("Real"));
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 6.0f);
}

// A save that cannot write the whole file (a full disk; here a file-size limit, which makes the
// system write fewer bytes than asked and then refuse) reports failure and leaves the preset of
// that name as it was; it used to replace it with the cut file and report success.
TEST_F (Presets, ASaveThatCannotWriteTheWholeFileKeepsTheOldPreset)
{
    set (p, Params::clipDrive, 6.0f);
    ASSERT_TRUE (p.saveUserPreset ("Kept"));
    juce::MemoryBlock old;
    ASSERT_TRUE (file ("Kept").loadFileAsData (old));
    // The preset must be longer than the 1000-byte limit set below, or the save would fit and
    // nothing would be tested.
    ASSERT_GT (old.getSize(), 1000u);

    set (p, Params::clipDrive, -3.0f);
    p.loadPresetByName ("Init"); // the current name must not change with a failed save
    // Needed again because loading "Init" has just reset clipDrive; the state to be saved must
    // differ from the 6 in the file.
    set (p, Params::clipDrive, -3.0f);

    struct rlimit previous;
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails with an error
    // that the save can report.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Lowers the soft limit and leaves the hard one, so the process may raise it again afterwards
    // without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    // The results are kept and checked later. The limit holds for the whole process, including any
    // output file of the test run, so it has to be lifted before anything is reported.
    const auto saved = p.saveUserPreset ("Kept");
    const auto savedNew = p.saveUserPreset ("New");

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_FALSE (savedNew);
    EXPECT_EQ (p.getCurrentPresetName(), "Init");

    juce::MemoryBlock now;
    ASSERT_TRUE (file ("Kept").loadFileAsData (now));
    EXPECT_TRUE (now == old);
    // A name that had no file before must not gain a cut one.
    EXPECT_FALSE (file ("New").exists());
    EXPECT_EQ (userNames().joinIntoString ("|"), "Kept");
    EXPECT_EQ (
        folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
        << "a temporary file was left behind";
    // Counts hidden entries as well, which the check above leaves out; "Kept" has to be the sole
    // entry either way.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "a hidden temporary file was left behind";

    // The live value was last set to -3, so reading 6 shows that the old file is still complete
    // and loadable.
    ASSERT_TRUE (p.loadPresetByName ("Kept"));
    EXPECT_FLOAT_EQ (get (p, Params::clipDrive), 6.0f);
}
