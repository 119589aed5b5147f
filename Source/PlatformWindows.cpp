#include "Platform.h"

#if JUCE_WINDOWS

#include <juce_gui_basics/juce_gui_basics.h>

// windows.h first: the shell header needs its declarations.
#include <windows.h>

#include <shlobj.h>

namespace Platform
{
juce::File userDocumentsFolder()
{
    WCHAR path[MAX_PATH + 1] = {};

    // CSIDL_PERSONAL (5) is the user's documents folder; the folder is not created here.
    if (SHGetSpecialFolderPathW (nullptr, path, CSIDL_PERSONAL, FALSE))
    {
        const juce::File folder (juce::String (path));

        if (folder.getFullPathName().isNotEmpty())
            return folder;
    }

    // Without an answer from the shell the preset folder must not end up below the root of the
    // current drive: take the framework's documents folder, then the home folder.
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (folder.getFullPathName().isEmpty())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return folder;
}

void handBackKeyboardFocus (juce::Component& component)
{
    component.giveAwayKeyboardFocus();

    if (auto* peer = component.getPeer())
        if (auto* window = static_cast<HWND> (peer->getNativeHandle()))
            if (auto* parent = GetParent (window))
                SetFocus (parent);
}

bool isRegularFile (const juce::File& file)
{
    return file.existsAsFile() && !file.isSymbolicLink();
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    if (!isRegularFile (file) || file.getSize() > (juce::int64) maxBytes)
        return std::nullopt;

    juce::FileInputStream stream (file);

    if (!stream.openedOk())
        return std::nullopt;

    juce::MemoryBlock data;

    if (stream.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1) > maxBytes)
        return std::nullopt;

    return data;
}

bool replaceFileContent (const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (!out.openedOk() || !out.write (data, size))
            return false;

        out.flush();

        if (out.getStatus().failed() || out.getPosition() != (juce::int64) size)
            return false;
    }

    return temporary.getFile().getSize() == (juce::int64) size && temporary.overwriteTargetFileWithTemporary();
}
} // namespace Platform

#endif
