#include "Platform.h"

#if !JUCE_WINDOWS

#if JUCE_LINUX || JUCE_BSD
// The framework's Xlib declarations and its run-time loaded Xlib functions; the plug-in links no
// X library of its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>
#if JUCE_LINUX
#include <sys/prctl.h>
#endif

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

std::vector<std::string> ownArguments()
{
    const int fd = ::open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return {};

    std::string commandLine;
    char chunk[1024];

    for (ssize_t n; (n = ::read (fd, chunk, sizeof (chunk))) > 0;)
        commandLine.append (chunk, (size_t) n);

    ::close (fd);

    std::vector<std::string> arguments;

    for (size_t from = 0; from < commandLine.size();)
    {
        const auto end = std::min (commandLine.find ('\0', from), commandLine.size());
        arguments.push_back (commandLine.substr (from, end - from));
        from = end + 1;
    }

    return arguments;
}

struct WebViewChild
{
    bool isChild = false;
    int commandPipe = -1; // the end the child reads its parent's commands from, -1 when unknown
    std::string helperFile;
};

// The child's arguments: the flag, the descriptor it reads from, the one it writes to. A plug-in's
// child is the framework's helper program in the temporary folder, which loads the plug-in and
// calls its web-view entry: "<folder>/..._juce_linux_subprocess <plug-in> juce_gtkWebkitMain ...".
WebViewChild webViewChild()
{
    const auto arguments = ownArguments();
    WebViewChild child;

    for (size_t i = 0; i < arguments.size() && !child.isChild; ++i)
    {
        if (arguments[i] != "--juce-gtkwebkitfork-child")
            continue;

        child.isChild = true;

        if (i + 1 < arguments.size())
        {
            const auto& digits = arguments[i + 1];

            if (!digits.empty() && digits.size() < 9 && digits.find_first_not_of ("0123456789") == std::string::npos)
                child.commandPipe = std::stoi (digits);
        }
    }

    static constexpr char helperSuffix[] = "_juce_linux_subprocess";
    constexpr auto suffixLength = sizeof (helperSuffix) - 1;

    if (child.isChild && arguments.size() > 2 && arguments[2] == "juce_gtkWebkitMain" &&
        arguments[0].size() > suffixLength &&
        arguments[0].compare (arguments[0].size() - suffixLength, suffixLength, helperSuffix) == 0)
        child.helperFile = arguments[0];

    return child;
}

// Only the parent holds the writing end of the child's command pipe: when no writer is left, the
// parent is gone (or has closed the pipe to end the child).
bool parentHasGone (int commandPipe)
{
    if (commandPipe < 0)
        return false;

    pollfd entry { commandPipe, POLLIN, 0 };
    return ::poll (&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
}

// When the parent dies without closing the editor (killed, crashed), the framework's child reads
// end-of-file from the closed pipe and reads again, at full speed, for good. So the kernel is asked
// to send the child SIGTERM when its parent dies, which ends it as above; a parent that died before
// the request (the child would then never be told) shows as a pipe without a writer. WebKit's own
// processes end with the child. The kernel signals when the *thread* that started the child ends:
// that is the message thread, which lives as long as any editor.
const bool webViewChildEndsWithItsParent = []
{
    const auto child = webViewChild();

    if (!child.isChild)
        return false;

    std::signal (SIGTERM, exitOnTerminate);
#if JUCE_LINUX
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
#endif

    // Once started, the helper program's file is needed no more. Its parent removes it when the
    // editor closes (a file already gone counts as removed), but a parent that dies first would
    // leave it in the temporary folder for good.
    if (!child.helperFile.empty())
        ::unlink (child.helperFile.c_str());

    if (parentHasGone (child.commandPipe))
        _exit (0);

    return true;
}();
} // namespace
#endif

namespace Platform
{
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

namespace
{
    class Descriptor
    {
    public:
        explicit Descriptor (int d) : fd (d) {}
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool close()
        {
            const auto result = ::close (fd);
            fd = -1;
            return result == 0;
        }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };
} // namespace

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer for ever; the type is checked on
    // what was opened, so nothing can be swapped in between.
    const Descriptor d (
        ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info;

    if (d.fd < 0 || fstat (d.fd, &info) != 0 || !S_ISREG (info.st_mode) || (juce::uint64) info.st_size > maxBytes)
        return std::nullopt;

    juce::MemoryBlock data (juce::jmin ((size_t) info.st_size, maxBytes) + 1);
    size_t got = 0;

    // The file may grow while it is read: reading stops one byte past the limit.
    while (got < data.getSize())
    {
        const auto n = ::read (d.fd, static_cast<char*> (data.getData()) + got, data.getSize() - got);

        if (n == 0)
            break;

        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            return std::nullopt;
        }

        got += (size_t) n;

        if (got == data.getSize() && got <= maxBytes)
            data.setSize (juce::jmin (data.getSize() * 2, maxBytes + 1));
    }

    if (got > maxBytes)
        return std::nullopt;

    data.setSize (got);
    return data;
}

bool replaceFileContent (const juce::File& file, const void* data, size_t size)
{
    // Hidden, and without the file's extension, so a left-over is never listed as the file itself.
    const auto folder = file.getParentDirectory();
    const auto temporary = folder.getChildFile ("." + file.getFileName() + "." +
                                                juce::String::toHexString (juce::Random().nextInt64()) + ".tmp");
    const auto path = temporary.getFullPathName();

    Descriptor d (::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));

    if (d.fd < 0)
        return false;

    const auto written = [&]
    {
        const auto* bytes = static_cast<const char*> (data);
        size_t done = 0;

        // A full disk or a file-size limit shows as a write of fewer bytes, then as an error.
        while (done < size)
        {
            const auto n = ::write (d.fd, bytes + done, size - done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        struct stat info;
        return fsync (d.fd) == 0 && fstat (d.fd, &info) == 0 && (juce::uint64) info.st_size == size;
    }();

    if (!d.close() || !written || ::rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (path.toRawUTF8());
        return false;
    }

    // The rename itself reaches the disk with the folder.
    const Descriptor dir (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    if (dir.fd >= 0)
        fsync (dir.fd);

    return true;
}
} // namespace Platform

#endif
