#pragma once

// What every fuzz target shares: a private home folder (the presets live below the user's
// documents), the framework's message manager, and the checks that end a run with a report.

#include "../common/StateBlob.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace fuzzkit
{
// A property of the code under test does not hold: libFuzzer keeps the input and stops.
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "\n*** property violated: %s\n", what.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

inline void require (bool condition, const juce::String& what)
{
    if (!condition)
        fail (what);
}

// A fresh home folder for this process, removed at exit, set before the framework first asks
// for the user's folders; and the message manager a host has.
inline void initialiseProcess()
{
    static bool done = false;

    if (done)
        return;

    done = true;

    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/meraxtor-fuzz-XXXXXX";

    if (mkdtemp (pattern.data()) == nullptr)
        fail ("cannot make a home folder");

    static const std::string home = pattern;
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    juce::MessageManager::getInstance();

    std::atexit ([] { juce::File (home).deleteRecursively (false); });
}

// Runs `work` on a thread of its own with a small stack, as a host's worker thread may have, and
// waits for it. A reader that recursed once per level of its input would overflow here at
// depths of a hundred or so, which inputs of a fuzzable size reach, not only at the hundreds of
// thousands the main thread's stack holds.
inline constexpr size_t smallStackBytes = 64 * 1024;

inline void onSmallStack (const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, smallStackBytes);

    pthread_t thread;
    const auto run = [] (void* w) -> void*
    {
        (*static_cast<const std::function<void()>*> (w))();
        return nullptr;
    };

    if (pthread_create (&thread, &attributes, run, const_cast<std::function<void()>*> (&work)) != 0)
        fail ("cannot start a thread");

    pthread_attr_destroy (&attributes);
    pthread_join (thread, nullptr);
}

// Every parameter's plain value, by ID.
inline std::map<juce::String, float> plainValues (MeraxtorAudioProcessor& p)
{
    std::map<juce::String, float> result;

    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result[ranged->getParameterID()] = p.parameters.getRawParameterValue (ranged->getParameterID())->load();

    return result;
}

// Every parameter finite, its normalised value in 0..1 and its plain value inside its range.
inline void requireParametersSane (MeraxtorAudioProcessor& p, const juce::String& context)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        const auto plain = p.parameters.getRawParameterValue (id)->load();
        const auto normalised = ranged->getValue();
        const auto& range = ranged->getNormalisableRange();

        require (std::isfinite (plain) && std::isfinite (normalised),
                 context + ": " + id + " is not finite (" + juce::String (plain) + ")");
        require (normalised >= 0.0f && normalised <= 1.0f,
                 context + ": " + id + " normalised " + juce::String (normalised));
        require (plain >= range.start && plain <= range.end, context + ": " + id + " plain " + juce::String (plain));
    }
}

// Every parameter's normalised value, by ID.
inline std::map<juce::String, float> normalisedValues (MeraxtorAudioProcessor& p)
{
    std::map<juce::String, float> result;

    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result[ranged->getParameterID()] = ranged->getValue();

    return result;
}

// The first value that differs by more than `tolerance`, or nothing.
inline juce::String describeDifference (const std::map<juce::String, float>& a,
                                        const std::map<juce::String, float>& b,
                                        float tolerance = 0.0f)
{
    for (const auto& [id, value] : a)
    {
        const auto other = b.find (id);

        if (other == b.end())
            return id + " missing";

        if (!(std::abs (other->second - value) <= tolerance))
            return id + ": " + juce::String (value, 9) + " then " + juce::String (other->second, 9);
    }

    return a.size() == b.size() ? juce::String() : juce::String ("parameter count");
}

using stateblob::restore;
using stateblob::save;
} // namespace fuzzkit
