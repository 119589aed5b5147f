#include "Platform.h"

#if ! JUCE_WINDOWS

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
} // namespace Platform

#endif
