#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The host's message thread is the main thread: JUCE is initialised here for every test, as an
// application that hosts plug-ins would.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
