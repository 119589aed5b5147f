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
} // namespace Platform

#endif
