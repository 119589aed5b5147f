#pragma once

// The byte format of the native-call fuzz target's inputs, read by the target and written by the
// seed maker for the page's real calls. An input is a sequence of calls:
//   call  := function-byte argument-count-byte value*
//   value := tag-byte payload (see ValueTag)
// Function bytes 0..15 name the page's functions in registration order, 16 runs timer ticks
// (the count byte gives 1..256 of them), 17 processes blocks of a sine (the count byte gives its
// level); larger bytes wrap. Reading past the end gives zeros, so every input is a valid program.

#include "OutsideText.h"
#include "PresetManager.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace fuzzcalls
{
inline constexpr const char* functionNames[] = {
    "getMeters",       "getAllParams", "getViewState",   "setEditorScale", "setEasyMode", "releaseKeyboardFocus",
    "openAccountPage", "abSetSlot",    "setUpdateCheck", "getPresets",     "loadPreset",  "savePreset",
    "deletePreset",    "learnBegin",   "learnApply",     "learnCancel",
};

inline constexpr int numFunctions = (int) std::size (functionNames);
static_assert (numFunctions == 16, "the page calls 16 native functions");
inline constexpr int timerTicks = 16;
inline constexpr int audioBlocks = 17;
inline constexpr int numOperations = 18;
inline constexpr int maxDepth = 64;

enum ValueTag : std::uint8_t
{
    tagVoid,
    tagUndefined,
    tagBool,
    tagInt,
    tagInt64,
    tagDouble,        // 8 raw bytes: every NaN, infinity and denormal
    tagSpecialDouble, // from the table below
    tagString,        // length byte, UTF-8 bytes
    tagKnownString,   // from the table below
    tagArray,         // count byte, values
    tagObject,        // count byte, (length byte, key bytes, value)*
    tagDeep,          // depth byte, value: that value inside that many one-element arrays
    numTags
};

inline const double specialDoubles[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    1.0e300,
    -1.0e300,
    2147483648.0,
    -2147483649.0,
    9.3e18,
    -9.3e18,
    std::numeric_limits<double>::denorm_min(),
    -0.0,
    0.5,
    49.999,
    200.5,
    1.0e-7,
};

inline const char* const knownStrings[] = {
    "",
    "Init",
    "Destroyed",
    "Chaos Unleashed",
    "My Preset",
    "../escape",
    "a/b",
    "con",
    ".",
    "..",
    " padded ",
    "Fuzzed",
    "NaN",
    "inf",
    "1e309",
    "0x10",
    "true",
    "\xc3\xa4\xc3\xb6\xe2\x82\xac",
    "name.meraxpreset",
};

struct Reader
{
    const std::uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }

    std::uint8_t byte() { return at < size ? data[at++] : 0; }

    void bytes (void* out, size_t n)
    {
        auto* o = static_cast<std::uint8_t*> (out);

        for (size_t i = 0; i < n; ++i)
            o[i] = byte();
    }

    juce::String text()
    {
        const auto n = (size_t) byte();
        std::string s (n, '\0');
        bytes (s.data(), n);
        // The page's text arrives as strings the framework made from JSON: always UTF-8.
        return textFromBytes (s.data(), s.size());
    }

    juce::var value (int depth = 0)
    {
        const auto tag = byte() % numTags;

        if (depth >= maxDepth && (tag == tagArray || tag == tagObject || tag == tagDeep))
            return {};

        switch (tag)
        {
            case tagVoid:
                return {};
            case tagUndefined:
                return juce::var::undefined();
            case tagBool:
                return (byte() & 1) != 0;
            case tagInt:
            {
                std::int32_t v;
                bytes (&v, sizeof v);
                return v;
            }
            case tagInt64:
            {
                std::int64_t v;
                bytes (&v, sizeof v);
                return (juce::int64) v;
            }
            case tagDouble:
            {
                double v;
                bytes (&v, sizeof v);
                return v;
            }
            case tagSpecialDouble:
                return specialDoubles[byte() % std::size (specialDoubles)];
            case tagString:
                return text();
            case tagKnownString:
                return juce::String::fromUTF8 (knownStrings[byte() % std::size (knownStrings)]);
            case tagArray:
            {
                juce::Array<juce::var> items;

                for (int n = byte() % 8; n > 0; --n)
                    items.add (value (depth + 1));

                return items;
            }
            case tagObject:
            {
                auto* object = new juce::DynamicObject();
                const juce::var result (object);

                for (int n = byte() % 6; n > 0; --n)
                {
                    const auto key = text();
                    auto v = value (depth + 1);

                    if (key.isNotEmpty())
                        object->setProperty (key, v);
                }

                return result;
            }
            default: // tagDeep
            {
                const auto levels = (int) byte();
                auto v = value (maxDepth);

                for (int i = 0; i < levels; ++i)
                    v = juce::Array<juce::var> { v };

                return v;
            }
        }
    }
};

// Writing the format, for seeds.
struct Writer
{
    std::vector<std::uint8_t> out;

    Writer& call (int function, std::initializer_list<std::vector<std::uint8_t>> args = {})
    {
        out.push_back ((std::uint8_t) function);
        out.push_back ((std::uint8_t) args.size());

        for (const auto& a : args)
            out.insert (out.end(), a.begin(), a.end());

        return *this;
    }

    Writer& ticks (int n)
    {
        out.push_back ((std::uint8_t) timerTicks);
        out.push_back ((std::uint8_t) (n - 1));
        return *this;
    }

    Writer& audio (std::uint8_t level)
    {
        out.push_back ((std::uint8_t) audioBlocks);
        out.push_back (level);
        return *this;
    }

    static std::vector<std::uint8_t> boolean (bool b) { return { tagBool, (std::uint8_t) (b ? 1 : 0) }; }

    static std::vector<std::uint8_t> integer (std::int32_t v)
    {
        std::vector<std::uint8_t> r { tagInt, 0, 0, 0, 0 };
        std::memcpy (r.data() + 1, &v, sizeof v);
        return r;
    }

    static std::vector<std::uint8_t> number (double v)
    {
        std::vector<std::uint8_t> r (1 + sizeof v, 0);
        r[0] = tagDouble;
        std::memcpy (r.data() + 1, &v, sizeof v);
        return r;
    }

    static std::vector<std::uint8_t> string (const std::string& s)
    {
        std::vector<std::uint8_t> r { tagString, (std::uint8_t) s.size() };
        r.insert (r.end(), s.begin(), s.end());
        return r;
    }
};

inline int functionIndex (const char* name)
{
    for (int i = 0; i < numFunctions; ++i)
        if (std::strcmp (functionNames[i], name) == 0)
            return i;

    return -1;
}
} // namespace fuzzcalls
