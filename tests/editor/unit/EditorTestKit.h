#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace editortest
{
// The repository's WebUI folder, from MERAXTOR_TEST_SOURCE_DIR set by the test runner.
inline juce::File webUiSourceFolder()
{
    const auto root = juce::SystemStats::getEnvironmentVariable ("MERAXTOR_TEST_SOURCE_DIR", {});
    return juce::File (root).getChildFile ("WebUI");
}

// A fresh folder below the system's temporary folder, deleted with the object.
struct ScratchFolder
{
    ScratchFolder() :
        folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("meraxtor-editor-test", "", false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively (false); }

    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, nullptr);
        return file;
    }

    juce::File folder;
};
} // namespace editortest
