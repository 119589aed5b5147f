// The clipper core's fast form against its per-sample form through the whole chain
// (processBlock at 4x with the default settings otherwise): a morph between the analog and fold
// curves with a 100 % link at hot drive, where the link divides two approximated curve gains and
// the fold is steep, on music-like material. The outputs stay within 1e-6 of each other on every
// instruction set.

#include "ProcessorTestKit.h"
#include "common/EachKernelTarget.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

using namespace testkit;
namespace ts = testsignals;

TEST (FastFormChain, AnalogFoldMorphLinkedAtHotDriveWithin1e6)
{
    constexpr double rate = 48000.0;
    constexpr int length = 24000;
    const std::vector<std::pair<const char*, std::function<Signal()>>> signals = {
        { "drums",
          [] {
              return Signal { ts::drumBursts (length, rate, 1.0f, 1u), ts::drumBursts (length, rate, 0.5f, 2u) };
          } },
        { "pink",
          [] {
              return Signal { ts::pinkNoise (length, 0.3f, 3u), ts::pinkNoise (length, 0.1f, 4u) };
          } },
        { "sweep",
          []
          {
              return Signal { ts::logSweep (length, rate, 20.0, 20000.0, 0.9f),
                              ts::logSweep (length, rate, 30.0, 15000.0, 0.3f) };
          } },
        { "noiseAndBursts", [] { return ts::noiseAndBursts (length, rate); } },
    };

    const auto renderWith = [&] (const std::function<Signal()>& make, float drive, float morph, bool reference)
    {
        auto p = makeProcessor (rate, 512);
        setParam (*p, Params::clipDrive, drive);
        setParam (*p, Params::charMorph, morph);
        setParam (*p, Params::clipStereoLink, 100.0f);

        if (reference)
            Probe::useClipperReferenceForm (*p);

        Signal s = make();
        render (*p, s, 512);
        return s;
    };

    for (const auto& [name, make] : signals)
        for (float drive : { 12.0f, 24.0f })
            for (float morph : { 83.0f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << name << " drive " << drive << " morph " << morph);
                const Signal reference = renderWith (make, drive, morph, true);

                kerneltest::forEachTarget (
                    [&]
                    {
                        const Signal fast = renderWith (make, drive, morph, false);
                        float worst = 0.0f;

                        for (size_t c = 0; c < 2; ++c)
                            for (size_t i = 0; i < (size_t) length; ++i)
                                worst = std::max (worst, std::abs (fast[c][i] - reference[c][i]));

                        EXPECT_LE (worst, 1e-6f);
                    });
            }
}
