#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
// Windows of the plug-in's web view come and go on their own; an X error about one of them must
// not end the host (Xlib's default handler exits).
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// Loads the bundle, opens its editor and runs the message loop until the process is ended
// (tests/editor/orphaned-webview.sh kills it there). Returns only when the editor cannot open.
int holdEditorOpen();

// Opens the editor at a zoom in percent and feeds the plug-in music (or silence) at real time until
// the process is ended (scripts/measure-hosted-editor-cpu.sh measures it there).
int playWithEditor (int zoomPercent, bool silent);

// A host that opens plug-in editors prepares Xlib the way a JUCE application does, before JUCE
// opens the display.
int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc > 1 && juce::String (argv[1]) == "--hold-editor-open")
        return holdEditorOpen();

    if (argc > 1 && juce::String (argv[1]) == "--play-with-editor")
        return playWithEditor (argc > 2 ? juce::String (argv[2]).getIntValue() : 100,
                               argc > 3 && juce::String (argv[3]) == "silence");

    return RUN_ALL_TESTS();
}
