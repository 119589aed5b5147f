// The plug-in's editor as a VST3 host shows it: the built bundle loaded through JUCE's VST3
// hosting, its editor opened in a host window under X, and what the X server shows of it captured.
// Nothing of the plug-in's own classes is visible here; the page is only seen in screenshots.

#include "../webview/WebViewTestKit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

using namespace webviewtest;

namespace
{
constexpr auto backgroundColour = 0xff17180f;
constexpr int pageSettleMs = 6000;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, MERAXTOR_VST3_BUNDLE);

    if (types.isEmpty())
    {
        error = "no plug-in found in " + juce::String (MERAXTOR_VST3_BUNDLE);
        return nullptr;
    }

    return format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, error);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

// A host window holding the plug-in's editor.
struct HostWindow
{
    explicit HostWindow (juce::AudioPluginInstance& plugin) :
        editor (plugin.createEditorIfNeeded()), window ("Meraxtor host", juce::Colours::black, 0, true)
    {
        if (editor == nullptr)
            return;

        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
    }

    ~HostWindow()
    {
        window.clearContentComponent();
        editor.reset();
        pumpFor (200);
    }

    juce::Image capture (const juce::String& name)
    {
        const auto file = artefactFile (name);

        if (auto* peer = window.getPeer())
            if (captureWindow (*peer, file))
                return juce::ImageFileFormat::loadFrom (file);

        return {};
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window;
};

// Pixels in `area` that differ between two images of the same size by more than a few levels in
// some channel (the web view's anti-aliasing of the same drawing varies by a level or two).
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    if (a.getBounds() != b.getBounds())
        return -1;

    area = area.getIntersection (a.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            const auto apart = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()) });
            count += apart > 8 ? 1 : 0;
        }
    }

    return count;
}

// Processes that this program started and that are still alive (zombies excluded).
int liveChildProcesses()
{
    juce::ChildProcess ps;

    if (!ps.start (juce::StringArray { "ps", "-o", "stat=", "--ppid", juce::String (getpid()) }))
        return -1;

    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (ps.readAllProcessOutput()))
        if (line.trim().isNotEmpty() && !line.trim().startsWith ("Z"))
            ++count;

    return count - 1; // ps itself
}
} // namespace

int holdEditorOpen()
{
    juce::String error;
    auto plugin = loadPlugin (error);

    if (plugin == nullptr)
    {
        std::cerr << error << std::endl;
        return 1;
    }

    HostWindow host (*plugin);

    if (host.editor == nullptr)
        return 1;

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}

TEST (HostedEditor, ShowsThePageAtItsDesignSizeAndReadsTheHostsValues)
{
    juce::String error;
    auto plugin = loadPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());

    auto* drive = findParameter (*plugin, "Drive");
    ASSERT_NE (drive, nullptr);

    juce::Image first;
    {
        HostWindow host (*plugin);
        ASSERT_NE (host.editor, nullptr);
        EXPECT_EQ (host.editor->getWidth(), 1220);
        EXPECT_EQ (host.editor->getHeight(), 1008);

        pumpFor (pageSettleMs);
        first = host.capture ("hosted-editor.png");
        ASSERT_TRUE (first.isValid());

        const auto stats = imageStats (first, juce::Colour (backgroundColour));
        EXPECT_GT (stats.distinctColours, 256) << "the page did not draw";
        EXPECT_LT (stats.fractionOf, 0.5);
    }

    // The host moves the drive while the editor is closed; the page of the next editor reads it.
    drive->setValueNotifyingHost (0.875f);
    juce::Image second;
    {
        HostWindow host (*plugin);
        ASSERT_NE (host.editor, nullptr);
        pumpFor (pageSettleMs);
        second = host.capture ("hosted-editor-drive.png");
        ASSERT_TRUE (second.isValid());
    }

    // The easy view's four big knobs, 126 px wide and 46 px apart, centred on the 1220 px stage,
    // their dials and readouts within 585..755 px from its top: the first (Input, the drive) shows
    // the new value, the other three are as they were. (The waveform fills in as time passes.)
    auto bigKnob = [] (int i) { return juce::Rectangle<int> (289 + 172 * i, 585, 126, 170); };
    EXPECT_GT (differingPixels (first, second, bigKnob (0)), 300) << "the page did not show the host's drive";

    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (differingPixels (first, second, bigKnob (i)), 0) << "big knob " << i << " changed too";

    plugin.reset();
    pumpFor (500);
    EXPECT_EQ (liveChildProcesses(), 0) << "the web view's helper is still running";
}
