#include "Platform.h"

#if !JUCE_WINDOWS

#if JUCE_LINUX || JUCE_BSD
// The framework's Xlib declarations and its run-time loaded Xlib functions; the plug-in links no
// X library of its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

namespace Platform
{
juce::File userDocumentsFolder()
{
    // The framework reads XDG_DOCUMENTS_DIR from the user's user-dirs file and falls back to
    // ~/Documents; both are below the home folder.
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (folder.getFullPathName().isEmpty())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return folder;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // A window that a window manager manages as a top-level window carries WM_STATE; its parent is then
    // the manager's frame, not a host's window.
    bool isManagedTopLevel (::Display* display, ::Window window)
    {
        const auto wmState = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "WM_STATE");

        if (wmState == None)
            return false;

        const juce::XWindowSystemUtilities::GetXProperty property (display, window, wmState, 0, 2, false, wmState);
        return property.success && property.actualType == wmState;
    }
} // namespace
#endif

void handBackKeyboardFocus (juce::Component& component)
{
    component.giveAwayKeyboardFocus();

#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();

    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;

    if (x.xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return;

    if (children != nullptr)
        x.xFree (children);

    if (parent == 0 || parent == root || isManagedTopLevel (display, window))
        return;

    x.xSetInputFocus (display, parent, RevertToParent, CurrentTime);
    x.xFlush (display);
#endif
}
} // namespace Platform

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// The framework shows the web view from a child process (this program, or its plug-in helper, started
// again with --juce-gtkwebkitfork-child). When the editor closes it asks the child to quit, waits a
// moment, then sends SIGTERM and waits until the child has *exited*: a child ended by the signal is
// never seen as exited, and the closing editor spins for good. So the child ends on SIGTERM by
// exiting, which the framework does recognise.
void exitOnTerminate (int)
{
    _exit (0);
}

bool isWebViewChildProcess()
{
    const int fd = ::open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    std::string commandLine;
    char chunk[1024];

    for (ssize_t n; (n = ::read (fd, chunk, sizeof (chunk))) > 0;)
        commandLine.append (chunk, (size_t) n);

    ::close (fd);
    return commandLine.find (std::string ("--juce-gtkwebkitfork-child") + '\0') != std::string::npos;
}

const bool webViewChildExitsOnTerminate = []
{
    if (!isWebViewChildProcess())
        return false;

    std::signal (SIGTERM, exitOnTerminate);
    return true;
}();
} // namespace
#endif

#endif
