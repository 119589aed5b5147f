// A preset file as users share them, and whatever else may lie in the user's presets folder
// under a preset's name. The input's first byte chooses what the entry is (a file, a pipe, a
// link to a file, to a folder or to a pipe, a link loop, a dangling link, a folder), its second
// byte the entry's name (see entryNames), the rest is the text of the file (or of the file the
// entry leads to). Then the folder is listed, and every listed user preset is loaded, saved
// again under another name, loaded back, and deleted through the preset manager.
// Nothing may hang (a pipe must never be opened for reading), an entry that is not a file is
// never listed or loaded, and whatever is listed can be deleted.

#include "FuzzKit.h"
#include "FuzzTarget.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace fuzzkit;

namespace
{
const juce::String copyName { "Fuzzed copy" };
const juce::Identifier uiModeProperty { "uiMode" };

enum class Kind
{
    file,
    pipe,
    linkToFile,
    linkToItself,
    linkLoop,
    danglingLink,
    folder,
    linkToFolder,
    linkToPipe,
    count
};

struct EntryName
{
    const char* bytes;
    bool listedAsFile; // a regular file of this name is listed, under its name without the extension
};

const EntryName entryNames[] = {
    { "Fuzzed.meraxpreset", true },
    { " Fuzzed  .meraxpreset", true },
    { "  .meraxpreset", true },
    { "Pr\xc3\xa9set \xe2\x82\xac.meraxpreset", true },
    { "a.b.meraxpreset", true },
    { "Fuzzed.meraxpreset.meraxpreset", true },
    { "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      ".meraxpreset",
      true },
    { "-rf.meraxpreset", true },
    { "line\nbreak.meraxpreset", true },
    { "*?[.meraxpreset", true },
    { "Init.meraxpreset", false }, // a factory preset's name
    { ".hidden.meraxpreset", false },
    { ".meraxpreset", false },
    { "fuzzed.MERAXPRESET", false },
    { "Fuzzed", false },
    { "Fuzzed.meraxpreset~", false },
    { "bad\xff\xfe.meraxpreset", false },
};

std::string withoutExtension (const std::string& name)
{
    const std::string extension = presetFileExtension;
    const auto at = name.rfind (extension);
    return at != std::string::npos && at + extension.size() == name.size() ? name.substr (0, at) : name;
}

void writeBytes (const std::string& path, const std::uint8_t* data, size_t size)
{
    const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    if (fd < 0)
        fail (juce::String ("cannot write ") + path);

    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (fd, data + done, size - done);

        if (n <= 0)
            fail (juce::String ("cannot write ") + path);

        done += (size_t) n;
    }

    ::close (fd);
}

void makeLink (const std::string& target, const std::string& at)
{
    if (::symlink (target.c_str(), at.c_str()) != 0)
        fail (juce::String ("cannot make a link at ") + at);
}

void makePipe (const std::string& at)
{
    if (::mkfifo (at.c_str(), 0600) != 0)
        fail (juce::String ("cannot make a pipe at ") + at);
}

// The entry at `path` (no other entry of that name exists).
void makeEntry (Kind kind, const std::string& path, const std::string& outside, const std::uint8_t* text, size_t size)
{
    switch (kind)
    {
        case Kind::file:
            writeBytes (path, text, size);
            break;
        case Kind::pipe:
            makePipe (path);
            break;
        case Kind::linkToFile:
            writeBytes (outside + "/target", text, size);
            makeLink (outside + "/target", path);
            break;
        case Kind::linkToItself:
            makeLink (path, path);
            break;
        case Kind::linkLoop:
            makeLink (path + ".other", path);
            makeLink (path, path + ".other");
            break;
        case Kind::danglingLink:
            makeLink (outside + "/missing", path);
            break;
        case Kind::folder:
            if (::mkdir (path.c_str(), 0755) != 0)
                fail (juce::String ("cannot make a folder at ") + path);

            writeBytes (path + "/inside" + presetFileExtension, text, size);
            break;
        case Kind::linkToFolder:
            makeLink (outside, path);
            break;
        case Kind::linkToPipe:
            makeLink (outside + "/pipe", path);
            break;
        case Kind::count:
            break;
    }
}

juce::StringArray userEntries (MeraxtorAudioProcessor& p)
{
    juce::StringArray names;

    for (const auto& entry : p.listPresetNames())
        if (!entry.factory)
            names.add (entry.name);

    return names;
}

struct Fixture
{
    Fixture()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.parameters.state.setProperty (uiModeProperty, "advanced", nullptr);

        outside.deleteRecursively();
        outside.createDirectory();
        makePipe (outside.getChildFile ("pipe").getFullPathName().toStdString());
    }

    MeraxtorAudioProcessor processor;
    const juce::File outside = presetsFolder().getSiblingFile ("Outside");
};

// Loads a listed user preset; when it loads, saves it under another name, loads that back (the
// same values, to within the rounding of a skewed range's round trip through the file) and
// deletes the copy. Loading and saving run on a thread with a small stack (see onSmallStack).
bool loadAndCopy (MeraxtorAudioProcessor& p, const juce::String& name)
{
    bool loaded = false;
    onSmallStack ([&] { loaded = p.loadPresetByName (name); });
    requireParametersSane (p, "after loading");
    require (p.parameters.state.getProperty (uiModeProperty).toString() == "advanced",
             "loading a preset changed the view mode");
    require (p.getCurrentPresetName() == (loaded ? name : juce::String ("Init")), "wrong current preset name");

    if (loaded)
    {
        const auto values = normalisedValues (p);
        bool saved = false, loadedCopy = false;
        onSmallStack ([&] { saved = p.saveUserPreset (copyName); });
        require (saved, "cannot save the loaded preset");
        p.loadPresetByName ("Init");
        onSmallStack ([&] { loadedCopy = p.loadPresetByName (copyName); });
        require (loadedCopy, "cannot load the saved copy");

        if (const auto d = describeDifference (values, normalisedValues (p), 1.0e-6f); d.isNotEmpty())
            fail ("the saved copy loads differently: " + d);

        require (p.deleteUserPreset (copyName), "cannot delete the copy");
    }

    return loaded;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    auto& p = fixture.processor;

    const auto kind = (Kind) ((size > 0 ? data[0] : 0) % (int) Kind::count);
    const auto& name = entryNames[(size > 1 ? data[1] : 0) % std::size (entryNames)];
    const auto* text = data + std::min<size_t> (size, 2);
    const auto textSize = size - std::min<size_t> (size, 2);

    p.loadPresetByName ("Init");
    presetsFolder().deleteRecursively();
    createPresetsFolder();

    const auto path = presetsFolder().getFullPathName().toStdString() + "/" + name.bytes;
    makeEntry (kind, path, fixture.outside.getFullPathName().toStdString(), text, textSize);

    const auto listed = userEntries (p);
    const auto baseName = juce::String::fromUTF8 (withoutExtension (name.bytes).c_str());
    const auto isFactoryName = isFactoryPreset (baseName);

    if (kind == Kind::file && name.listedAsFile)
        require (listed.size() == 1 && listed[0] == baseName, "the file is not listed once under its name");

    if (kind != Kind::file && kind != Kind::linkToFile)
    {
        require (listed.isEmpty(), "an entry that is not a file is listed: " + listed.joinIntoString (", "));

        if (!isFactoryName)
        {
            bool loaded = true;
            onSmallStack ([&] { loaded = p.loadPresetByName (baseName); });
            require (!loaded, "an entry that is not a file was loaded");
        }
    }

    // Everything listed (besides a file that a factory preset of its name hides) loads or is
    // refused, and can be deleted.
    for (const auto& entry : listed)
    {
        if (isFactoryPreset (entry))
            continue;

        const auto loaded = loadAndCopy (p, entry);
        require (p.deleteUserPreset (entry), "cannot delete the listed preset " + entry.quoted());
        require (!userEntries (p).contains (entry), "the deleted preset is still listed");
        require (!loaded || p.getCurrentPresetName() == "Init", "deleting the current preset kept its name");
    }

    if (kind == Kind::file && name.listedAsFile)
        require (!juce::File (juce::String::fromUTF8 (path.c_str())).exists(), "the deleted file still exists");

    return 0;
}
