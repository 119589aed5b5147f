#pragma once

// Helpers for the state, slot and preset tests: plain-unit parameter access, a comparable
// snapshot of everything the plug-in state holds, and blob framing.

#include "../common/StateBlob.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace statekit
{
inline void set (MeraxtorAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float get (MeraxtorAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Normalised values by parameter ID.
inline std::map<std::string, float> values (MeraxtorAudioProcessor& p)
{
    std::map<std::string, float> result;

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            result[ranged->getParameterID().toStdString()] = ranged->getValue();

    return result;
}

inline std::map<std::string, float> defaults (MeraxtorAudioProcessor& p)
{
    std::map<std::string, float> result;

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            result[ranged->getParameterID().toStdString()] = ranged->getDefaultValue();

    return result;
}

// Normalised values agree to within the rounding of a skewed range's round trip.
inline void expectValues (const std::map<std::string, float>& actual,
                          const std::map<std::string, float>& expected,
                          const juce::String& context)
{
    ASSERT_EQ (actual.size(), expected.size()) << context;

    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-6f) << context << ": " << id;
}

using stateblob::restore;
using stateblob::save;

// The document inside a blob (no check of the framing).
inline juce::String documentOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// A blob framed the way the framework frames XML: magic, length, text, zero byte. The text is
// taken byte for byte, so it may hold what is not well-formed UTF-8.
inline juce::MemoryBlock frameBytes (const std::string& utf8, std::int64_t lengthField = -1)
{
    juce::MemoryBlock block;
    block.setSize (8 + utf8.size() + 1, true);
    auto* bytes = static_cast<std::uint8_t*> (block.getData());
    const std::uint32_t magic = 0x21324356;
    const auto length = (std::uint32_t) (lengthField < 0 ? (std::int64_t) utf8.size() : lengthField);

    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = (std::uint8_t) (magic >> (8 * i));
        bytes[4 + i] = (std::uint8_t) (length >> (8 * i));
    }

    std::copy (utf8.begin(), utf8.end(), bytes + 8);
    return block;
}

inline std::string repeatedBytes (const std::string& piece, int times)
{
    std::string s;
    s.reserve (piece.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        s += piece;

    return s;
}

inline juce::MemoryBlock frame (const juce::String& document, std::int64_t lengthField = -1)
{
    return frameBytes (document.toStdString(), lengthField);
}

// Everything a restore may change, in a form that compares exactly.
struct Snapshot
{
    juce::MemoryBlock blob;
    juce::String slotA, slotB, presetName;
    int activeSlot;
    bool easyMode, updateCheck;
    int scale;
    std::map<std::string, float> parameterValues;

    bool operator== (const Snapshot& o) const
    {
        return blob == o.blob && slotA == o.slotA && slotB == o.slotB && presetName == o.presetName &&
               activeSlot == o.activeSlot && easyMode == o.easyMode && updateCheck == o.updateCheck &&
               scale == o.scale && sameValues (parameterValues, o.parameterValues);
    }

    // A restore leaves a parameter alone when it is already within the framework's tolerance of
    // the stored value, so normalised values are compared to within a rounding step.
    static bool sameValues (const std::map<std::string, float>& a, const std::map<std::string, float>& b)
    {
        if (a.size() != b.size())
            return false;

        for (const auto& [id, value] : a)
            if (b.count (id) == 0 || std::abs (b.at (id) - value) > 1.0e-6f)
                return false;

        return true;
    }
};

inline Snapshot snapshot (MeraxtorAudioProcessor& p)
{
    return { save (p),
             p.getAbSlot (0).toXmlString(),
             p.getAbSlot (1).toXmlString(),
             p.getCurrentPresetName(),
             p.getCurrentAbSlot(),
             p.easyMode.load(),
             p.updateCheckEnabled.load(),
             p.uiScalePercent.load(),
             values (p) };
}

// A temporary home folder for the documents folder, restored when the test ends.
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");

        folder.deleteRecursively();
    }

    juce::File home() const { return folder; }

private:
    juce::String previous;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("meraxtor-home-" + juce::Uuid().toString(), "");
};
} // namespace statekit
