// Writes the seed corpora of the fuzz targets from the real code:
//   state/    blobs the processor saves (defaults, presets, both slots, B active, view settings)
//   preset/   the 24 factory presets as the preset manager writes them to files
//   native/   the page's calls with the arguments it sends, one file per flow
//   resource/ the paths the page asks for
// (update/ holds the loopback server's answers as plain files.)
// Usage: MeraxtorFuzzSeeds CORPUS_FOLDER

#include "FuzzCalls.h"
#include "FuzzKit.h"

#include "PresetManager.h"

using namespace fuzzkit;
using fuzzcalls::Writer;

namespace
{
juce::String fileNameFor (const juce::String& name)
{
    return juce::File::createLegalFileName (name).replaceCharacter (' ', '-').toLowerCase();
}

void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();

    if (!folder.getChildFile (name).replaceWithData (data, size))
        fail ("cannot write " + name);
}

void writeStateSeeds (const juce::File& folder)
{
    MeraxtorAudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    const auto keep = [&] (const char* name)
    {
        const auto blob = save (p);
        write (folder, name, blob.getData(), blob.getSize());
    };

    keep ("defaults");

    p.loadPresetByName ("Destroyed");
    p.setAbSlot (1);
    p.parameters.getParameter ("punchFocus")->setValueNotifyingHost (0.75f);
    p.easyMode = false;
    p.uiScalePercent = 175;
    keep ("slot-b-active-advanced");

    p.setAbSlot (0);
    p.loadPresetByName ("Chaos Unleashed");
    p.updateCheckEnabled = false;
    keep ("both-slots-chaos");

    p.saveUserPreset ("My Preset");
    keep ("user-preset");
    p.deleteUserPreset ("My Preset");
}

void writePresetSeeds (const juce::File& folder)
{
    MeraxtorAudioProcessor p;

    for (const auto& preset : factoryPresets())
    {
        p.loadPresetByName (preset.name);
        require (p.saveUserPreset ("Seed"), "cannot save a preset");

        juce::MemoryBlock contents;
        userPresetFile ("Seed").loadFileAsData (contents);
        write (folder, fileNameFor (preset.name) + presetFileExtension, contents.getData(), contents.getSize());
        p.deleteUserPreset ("Seed");
    }
}

void writeNativeSeeds (const juce::File& folder)
{
    using fuzzcalls::functionIndex;
    const auto keep = [&] (const char* name, const Writer& w) { write (folder, name, w.out.data(), w.out.size()); };

    // The page's start: values, view state, presets, then the meters' polling.
    keep ("page-start", Writer()
                            .call (functionIndex ("getAllParams"))
                            .call (functionIndex ("getViewState"))
                            .call (functionIndex ("getPresets"))
                            .call (functionIndex ("getMeters"))
                            .call (functionIndex ("getMeters")));

    keep ("presets", Writer()
                         .call (functionIndex ("loadPreset"), { Writer::string ("Destroyed") })
                         .call (functionIndex ("savePreset"), { Writer::string ("My Preset") })
                         .call (functionIndex ("loadPreset"), { Writer::string ("My Preset") })
                         .call (functionIndex ("deletePreset"), { Writer::string ("My Preset") })
                         .call (functionIndex ("getPresets")));

    keep ("view", Writer()
                      .call (functionIndex ("setEditorScale"), { Writer::integer (125) })
                      .call (functionIndex ("setEasyMode"), { Writer::boolean (false) })
                      .call (functionIndex ("abSetSlot"), { Writer::integer (1) })
                      .call (functionIndex ("getPresets"))
                      .call (functionIndex ("abSetSlot"), { Writer::integer (0) })
                      .call (functionIndex ("setUpdateCheck"), { Writer::boolean (false) })
                      .call (functionIndex ("releaseKeyboardFocus"))
                      .call (functionIndex ("openAccountPage"))
                      .call (functionIndex ("getViewState")));

    keep ("learn", Writer()
                       .call (functionIndex ("learnBegin"))
                       .audio (200)
                       .ticks (100)
                       .call (functionIndex ("learnApply"), { Writer::number (12.5) })
                       .call (functionIndex ("getAllParams"))
                       .call (functionIndex ("learnBegin"))
                       .call (functionIndex ("learnCancel")));
}

void writeResourceSeeds (const juce::File& folder)
{
    const char* const paths[] = {
        "/",
        "/index.html",
        "/ui.js?v=3",
        "/juce/index.js",
        "/juce/check_native_interop.js",
        "/img/knob.png",
        "/fonts/digital-7.ttf",
        "/merax-ui.css",
        "/out/secret.txt",
        "/img/sub/ui.js",
        "/inside-link.html",
    };

    int n = 0;

    for (const auto* path : paths)
        write (folder, "path-" + juce::String (n++), path, std::strlen (path));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }

    initialiseProcess();
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    writeStateSeeds (corpus.getChildFile ("state"));
    writePresetSeeds (corpus.getChildFile ("preset"));
    writeNativeSeeds (corpus.getChildFile ("native"));
    writeResourceSeeds (corpus.getChildFile ("resource"));
    return 0;
}
