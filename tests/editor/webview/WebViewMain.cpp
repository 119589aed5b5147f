#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstring>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
// The web view's helper windows come and go on their own; an error about one of them must not end
// the test program (Xlib's default handler exits).
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    // The web view's helper process is this program started again with this argument.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    // A program that opens an editor outside a JUCE application does what the application would:
    // Xlib in thread-safe mode and a forgiving error handler, before any display is opened.
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    // Makes the framework start the web view's helper by executing this program, as it does for an
    // application, rather than loading this program as a shared library.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
