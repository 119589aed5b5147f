#include "StateTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>

using namespace statekit;

namespace
{
constexpr int fuzzIterations = 10000;

std::vector<juce::MemoryBlock> realBlobs()
{
    std::vector<juce::MemoryBlock> blobs;
    MeraxtorAudioProcessor p;
    blobs.push_back (save (p));

    p.loadPresetByName ("Destroyed");
    p.setAbSlot (1);
    set (p, Params::punchFocus, 2500.0f);
    p.easyMode = false;
    p.uiScalePercent = 175;
    blobs.push_back (save (p));

    p.setAbSlot (0);
    p.loadPresetByName ("Chaos Unleashed");
    blobs.push_back (save (p));
    return blobs;
}

// Bytes that steer a mutated document towards the reader's interesting paths.
const std::string xmlAlphabet = "<>/=\"' \t\n&;#x0123456789.-+eEinfaINF?!-[]abSlotPARAMidvalueMeraxtoruiModeScale";

juce::MemoryBlock mutate (const juce::MemoryBlock& original, std::mt19937& rng)
{
    auto pick = [&] (size_t n) { return (size_t) std::uniform_int_distribution<size_t> (0, n - 1) (rng); };
    auto bytes = std::string (static_cast<const char*> (original.getData()), original.getSize());

    switch (pick (6))
    {
        case 0: // random bytes, random length
        {
            std::string noise (pick (600), '\0');

            for (auto& c : noise)
                c = (char) pick (256);

            if (pick (2) == 0 && noise.size() >= 8)
                noise.replace (0, 4, bytes.substr (0, 4)); // right magic, random rest

            return juce::MemoryBlock (noise.data(), noise.size());
        }

        case 1: // flip bytes anywhere, framing included
            for (size_t n = 1 + pick (8); n > 0; --n)
                bytes[pick (bytes.size())] = (char) pick (256);
            break;

        case 2: // cut
            bytes.resize (pick (bytes.size() + 1));
            break;

        case 3: // a random length field
            for (int i = 4; i < 8 && i < (int) bytes.size(); ++i)
                bytes[(size_t) i] = (char) pick (256);
            break;

        default: // edit the document and frame it properly, so that the parser and the reader see it
        {
            auto document = bytes.substr (8, bytes.size() - 9);

            for (size_t n = 1 + pick (6); n > 0 && !document.empty(); --n)
            {
                const auto at = pick (document.size());

                switch (pick (4))
                {
                    case 0:
                        document[at] = xmlAlphabet[pick (xmlAlphabet.size())];
                        break;
                    case 1:
                        document.erase (at, pick (40));
                        break;
                    case 2:
                        document.insert (at, document.substr (pick (document.size()), pick (200)));
                        break;
                    default:
                        document.insert (at, std::string (1, xmlAlphabet[pick (xmlAlphabet.size())]));
                        break;
                }
            }

            return frame (juce::String::fromUTF8 (document.data(), (int) document.size()));
        }
    }

    return juce::MemoryBlock (bytes.data(), bytes.size());
}

bool allParametersFinite (MeraxtorAudioProcessor& p)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (!std::isfinite (p.parameters.getRawParameterValue (ranged->getParameterID())->load()))
                return false;

    return true;
}
} // namespace

// Thousands of random and mutated blobs: no crash (the sanitizer builds run this too), the
// parameters stay finite, the view settings stay in range, and a valid blob afterwards still
// restores exactly what a fresh instance restores from it.
TEST (PluginStateFuzz, RandomAndMutatedBlobsNeverBreakTheState)
{
    const auto blobs = realBlobs();
    std::mt19937 rng (20240611u);

    MeraxtorAudioProcessor p;
    int accepted = 0;

    for (int i = 0; i < fuzzIterations; ++i)
    {
        const auto before = save (p);
        const auto blob = mutate (blobs[(size_t) i % blobs.size()], rng);
        p.setStateInformation (blob.getData(), (int) blob.getSize());

        if (!(save (p) == before))
            ++accepted;

        ASSERT_TRUE (allParametersFinite (p)) << "iteration " << i;
        ASSERT_GE (p.uiScalePercent.load(), 50);
        ASSERT_LE (p.uiScalePercent.load(), 200);
        ASSERT_EQ (p.getCurrentAbSlot(), 0);

        if (i % 7 == 0) // the slots taken from a mutated blob are loaded too
        {
            p.setAbSlot (1);
            ASSERT_TRUE (allParametersFinite (p)) << "iteration " << i;
            p.setAbSlot (0);
        }
    }

    // Enough of them got past the framing to reach the reader.
    std::cout << fuzzIterations << " blobs, " << accepted << " of them changed the state\n";
    EXPECT_GT (accepted, fuzzIterations / 10);

    for (const auto& blob : blobs)
    {
        restore (p, blob);
        MeraxtorAudioProcessor fresh;
        restore (fresh, blob);
        EXPECT_TRUE (save (p) == save (fresh));
        EXPECT_TRUE (snapshot (p) == snapshot (fresh));
    }
}
