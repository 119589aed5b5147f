// Writes the seed corpora of the fuzz targets from the real code:
//   state/    blobs the processor saves (defaults, presets, both slots, B active, view settings),
//             and hostile blobs (see hostileTexts)
//   preset/   the 24 factory presets as the preset manager writes them to files, the hostile
//             texts as files, and a preset's text behind every kind of entry and name the target
//             makes (the target's first two bytes)
//   native/   the page's calls with the arguments it sends, one file per flow
//   resource/ the paths the page asks for
//   update/   (besides the loopback server's answers, kept as plain files) a bare byte-order mark
// Usage: MeraxtorFuzzSeeds CORPUS_FOLDER

#include "FuzzCalls.h"
#include "FuzzKit.h"

#include "PresetManager.h"

#include <string>
#include <vector>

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

std::string repeated (const std::string& s, int times)
{
    std::string r;
    r.reserve (s.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        r += s;

    return r;
}

// XML that a reader of outside text must refuse or bound without crashing, hanging or filling
// the memory: documents with a DTD, entities, instructions and comments in odd places, nesting
// far deeper than ours (also behind an overlong '<', E0 80 BC, which a byte-level check misses
// and a lax decoder reads as '<'), text that is only a byte-order mark, and damaged UTF-8.
// Some are written for one target only: the state target's limits are larger, and a valid state
// of a megabyte is slow to read under the sanitizers.
enum class For
{
    both,
    state,
    preset
};

struct HostileText
{
    const char* name;
    std::string text;
    For target = For::both;
};

std::vector<HostileText> hostileTexts()
{
    const std::string deep = repeated ("<a>", 200000);
    const std::string overlongLt = "\xe0\x80\xbc";
    const std::string param = "<PARAM id=\"clipDrive\" value=\"3.0\"/>";

    return {
        { "entity-refers-to-itself",
          "<!DOCTYPE Meraxtor [<!ENTITY a \"&xa;\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>" },
        { "entity-loop", "<!DOCTYPE Meraxtor [<!ENTITY a \"&a;\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>" },
        { "entity-nested-200000", "<!DOCTYPE Meraxtor [<!ENTITY a \"" + deep + "\">]><Meraxtor>&a;</Meraxtor>" },
        { "entity-laughs",
          "<!DOCTYPE Meraxtor [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
          "<Meraxtor presetName=\"&d;\"/>" },
        { "entity-external", "<!DOCTYPE Meraxtor SYSTEM \"file:///dev/zero\"><Meraxtor uiScale=\"150\"/>" },
        { "entity-parameter",
          "<!DOCTYPE Meraxtor [<!ENTITY % p \"<!ENTITY b 'x'>\"> %p;]><Meraxtor presetName=\"&b;\"/>" },
        { "doctype-on-a-valid-state",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE Meraxtor><Meraxtor uiScale=\"150\">" + param +
              "</Meraxtor>" },
        { "comment-in-start-tag-200000", "<Meraxtor <!-- \" -->>" + deep + "\">" },
        { "nested-200000", "<Meraxtor>" + deep },
        { "nested-2000-closed", "<Meraxtor>" + repeated ("<a>", 2000) + repeated ("</a>", 2000) + "</Meraxtor>" },
        { "instruction-in-element", "<Meraxtor uiScale=\"150\"><?x?>text</Meraxtor>" },
        { "comments-and-cdata", "<!-- a --><Meraxtor uiScale=\"150\"><!-- b -->" + param +
                                    "<![CDATA[<PARAM id=\"x\"/>]]>&#x3C;&#60;&lt;</Meraxtor><!-- c -->" },
        { "character-references", "<Meraxtor presetName=\"&#0;&#xD800;&#x110000;&#65;&amp;\"/>" },
        { "bom-only", "\xef\xbb\xbf" },
        { "bom-then-state", "\xef\xbb\xbf<Meraxtor uiScale=\"150\">" + param + "</Meraxtor>" },
        { "surrogate-in-name", "<Meraxtor presetName=\"\xed\xa0\x80\"/>" },
        { "overlong-in-name", "<Meraxtor presetName=\"\xc0\xbc\xe0\x80\xbc\"/>" },
        { "overlong-nesting-200000", "<Meraxtor>" + repeated (overlongLt + "a>", 200000), For::state },
        { "overlong-instruction", "<Meraxtor uiScale=\"150\">" + overlongLt + "?x?>text</Meraxtor>", For::state },
        { "repeated-parameters-over-4mb",
          "<Meraxtor>" + repeated (param, 4200 * 1024 / (int) param.size()) + "</Meraxtor>", For::state },
        { "repeated-parameters-over-1mb",
          "<Meraxtor>" + repeated (param, 1040 * 1024 / (int) param.size()) + "</Meraxtor>", For::preset },
    };
}

// A state blob in the framework's framing: magic, length, text, a zero byte.
std::string framed (const std::string& text)
{
    std::string blob = "VC2!";

    for (int i = 0; i < 4; ++i)
        blob += (char) ((text.size() >> (8 * i)) & 0xff);

    return blob + text + '\0';
}

void writeStateSeeds (const juce::File& folder)
{
    for (const auto& hostile : hostileTexts())
    {
        if (hostile.target == For::preset)
            continue;

        const auto blob = framed (hostile.text);
        write (folder, juce::String ("hostile-") + hostile.name, blob.data(), blob.size());
    }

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

// The preset target's input: the kind of entry and its name (see Fuzz_preset.cpp), then the text.
void writePresetInput (
    const juce::File& folder, const juce::String& name, int kind, int entryName, const std::string& text)
{
    const auto input = std::string (1, (char) kind) + (char) entryName + text;
    write (folder, name, input.data(), input.size());
}

void writePresetSeeds (const juce::File& folder)
{
    MeraxtorAudioProcessor p;
    std::string init;

    for (const auto& preset : factoryPresets())
    {
        p.loadPresetByName (preset.name);
        require (p.saveUserPreset ("Seed"), "cannot save a preset");

        juce::MemoryBlock contents;
        userPresetFile ("Seed").loadFileAsData (contents);
        const std::string text (static_cast<const char*> (contents.getData()), contents.getSize());
        writePresetInput (folder, fileNameFor (preset.name) + presetFileExtension, 0, 0, text);
        p.deleteUserPreset ("Seed");

        if (juce::String (preset.name) == "Init")
            init = text;
    }

    for (const auto& hostile : hostileTexts())
        if (hostile.target != For::state)
            writePresetInput (folder, juce::String ("hostile-") + hostile.name, 0, 0, hostile.text);

    // Every kind of entry, then every name, with the Init preset's text (the counts are those of
    // the target's tables; larger bytes wrap).
    for (int kind = 1; kind < 9; ++kind)
        writePresetInput (folder, "entry-kind-" + juce::String (kind), kind, 0, init);

    for (int name = 1; name < 17; ++name)
        writePresetInput (folder, "entry-name-" + juce::String (name), 0, name, init);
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

void writeUpdateSeeds (const juce::File& folder)
{
    write (folder, "bom-only", "\xef\xbb\xbf", 3);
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

    write (folder, "bom-only", "\xef\xbb\xbf", 3);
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
    writeUpdateSeeds (corpus.getChildFile ("update"));
    writeResourceSeeds (corpus.getChildFile ("resource"));
    return 0;
}
