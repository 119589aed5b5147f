#include "ClipperCoreRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct CoreFixture : ClipperCoreRig
{
    CoreFixture()
    {
        stage.prepare (4 * 48000.0);
        params.ceiling = 0.9f;
        params.softness = 0.25f;
        params.color = 0.25f;
        params.chaos = 0.5f;
        // A new target now takes ten steps to reach, so a test can tell the number of steps from
        // the ramp's position.
        drive.reset (10);
        drive.setCurrentAndTargetValue (1.0f);
    }

    void run (std::vector<float>& left, std::vector<float>& right, int channels, int factor)
    {
        float* io[2] = { left.data(), right.data() };
        core() (io, channels, (int) left.size(), factor);
    }
};

std::vector<float> sine (int length, float amplitude, double cyclesPerSample)
{
    std::vector<float> x ((size_t) length);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (6.283185307179586 * cyclesPerSample * i);

    return x;
}
} // namespace

TEST (ClipperCore, EmptyBlockDoesNothing)
{
    CoreFixture f;
    // With a ramp pending, a single step would move the value off 1.0 and fail the check below.
    f.drive.setTargetValue (2.0f);
    std::vector<float> l, r;
    f.run (l, r, 2, 4);
    EXPECT_EQ (f.drive.getCurrentValue(), 1.0f);
    EXPECT_EQ (f.grMax[0], 0.0f);
}

// Factor 4 over 4n samples: the smoother moves n times, and the 4 samples of one base-rate
// sample share its value (checked against the stage driven by hand).
TEST (ClipperCore, DriveStepsOncePerBaseRateSample)
{
    CoreFixture f;
    f.drive.setTargetValue (2.0f);
    CharacterStage reference = f.stage;
    DriveSmoother referenceDrive = f.drive;
    CharacterParams referenceParams = f.params;

    auto left = sine (24, 0.8f, 0.01);
    auto right = sine (24, 0.5f, 0.013);
    const auto inL = left, inR = right;
    f.run (left, right, 2, 4);

    float value = 0.0f;

    for (size_t i = 0; i < inL.size(); ++i)
    {
        if (i % 4 == 0)
            value = referenceDrive.getNextValue();

        referenceParams.drive = value;
        // The fast form's curves are within 1e-6 of the per-sample ones (ClipperCoreMatchTests).
        EXPECT_NEAR (left[i], reference.processSample (0, inL[i], referenceParams, nullptr), 1e-6f) << i;
        EXPECT_NEAR (right[i], reference.processSample (1, inR[i], referenceParams, nullptr), 1e-6f) << i;
    }

    EXPECT_EQ (f.drive.getCurrentValue(), referenceDrive.getCurrentValue());
    EXPECT_TRUE (f.drive.isSmoothing()); // 6 of 10 steps taken
    EXPECT_EQ (f.params.drive, value);
}

TEST (ClipperCore, StereoLink)
{
    struct Case
    {
        const char* name;
        float link;
        float leftAmplitude, rightAmplitude;
        bool leftAsUnlinked, rightAsUnlinked;
    };

    const Case cases[] = {
        { "link 0: independent channels", 0.0f, 0.3f, 2.0f, true, true },
        { "link 1, silent left: the loud right is unchanged", 1.0f, 0.0f, 2.0f, true, true },
        { "link 1, equal levels: both factors 1", 1.0f, 1.5f, 1.5f, true, true },
        { "link 1, quiet left follows the loud right", 1.0f, 0.3f, 2.0f, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CoreFixture unlinked, linked;
        linked.link = c.link;
        unlinked.params.chaos = linked.params.chaos = 0.0f; // the same driven level on both channels
        auto l0 = sine (2000, c.leftAmplitude, 0.003), r0 = sine (2000, c.rightAmplitude, 0.003);
        auto l1 = l0, r1 = r0;
        unlinked.run (l0, r0, 2, 1);
        linked.run (l1, r1, 2, 1);

        EXPECT_EQ (l1 == l0, c.leftAsUnlinked);
        EXPECT_EQ (r1 == r0, c.rightAsUnlinked);

        // The meters read each channel's output after the link: more reduction where it follows the
        // other channel, the same where the link leaves it alone.
        EXPECT_EQ (linked.grMax[0] == unlinked.grMax[0], c.leftAsUnlinked);
        EXPECT_EQ (linked.grMax[1] == unlinked.grMax[1], c.rightAsUnlinked);
        EXPECT_GE (linked.grMax[0], unlinked.grMax[0]);
    }
}

// The link law, sample by sample, against the formula written out here: each channel's factor is
// f = (g(max level) / g(own level) - 1) k + 1, clamped to 0..1, where g is the curve gain at a
// level (Clean curve: x up to the knee a = 1 - 0.85 softness, then a + (1 - a) tanh(...), over
// the ceiling t: g = t min(curve(level / t), 1) / level, in 1e-4..1). Colour, chaos and the
// other character settings are 0 and the drive 1, so a driven level is the input's magnitude.
TEST (ClipperCore, StereoLinkFactorsFollowTheLinkLaw)
{
    const auto curveGain = [] (double level, double ceiling, double softness)
    {
        if (level <= 1e-6)
            return 1.0;

        const double u = level / ceiling;
        const double knee = 1.0 - 0.85 * softness;
        const double y = u <= knee ? u : knee + (1.0 - knee) * std::tanh ((u - knee) / std::max (1.0 - knee, 1e-6));
        return std::clamp (ceiling * std::clamp (y, 0.0, 1.0) / level, 1e-4, 1.0);
    };

    struct Case
    {
        const char* name;
        double link, ceiling, softness;
        float leftAmplitude, rightAmplitude;
    };

    const Case cases[] = {
        { "link 0.5, hard clip: a quiet left, a loud right", 0.5, 1.0, 0.0, 0.4f, 2.0f },
        { "link 0.25, soft knee: both channels in the curve, the left louder", 0.25, 0.9, 0.5, 2.5f, 0.8f },
        { "link 0.75, soft knee: a loud and a quiet channel", 0.75, 0.8, 0.3, 0.2f, 1.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CoreFixture unlinked, linked;
        linked.link = (float) c.link;

        for (auto* f : { &unlinked, &linked })
        {
            f->params = CharacterParams {};
            f->params.ceiling = (float) c.ceiling;
            f->params.softness = (float) c.softness;
        }

        // different frequencies, so the louder channel changes from sample to sample too
        auto l0 = sine (3000, c.leftAmplitude, 0.0031), r0 = sine (3000, c.rightAmplitude, 0.0047);
        const auto inL = l0, inR = r0;
        auto l1 = l0, r1 = r0;
        unlinked.run (l0, r0, 2, 1);
        linked.run (l1, r1, 2, 1);

        double smallestLeft = 1.0, smallestRight = 1.0;

        for (size_t i = 0; i < inL.size(); ++i)
        {
            const double aL = std::abs ((double) inL[i]), aR = std::abs ((double) inR[i]);
            const double gm = curveGain (std::max (aL, aR), c.ceiling, c.softness);
            const double fL = std::clamp ((gm / curveGain (aL, c.ceiling, c.softness) - 1.0) * c.link + 1.0, 0.0, 1.0);
            const double fR = std::clamp ((gm / curveGain (aR, c.ceiling, c.softness) - 1.0) * c.link + 1.0, 0.0, 1.0);

            const double left = l0[i], right = r0[i];
            ASSERT_NEAR (l1[i], left * fL, 2e-6 + 1e-5 * std::abs (left)) << i;
            ASSERT_NEAR (r1[i], right * fR, 2e-6 + 1e-5 * std::abs (right)) << i;
            smallestLeft = std::min (smallestLeft, fL);
            smallestRight = std::min (smallestRight, fR);
        }

        // the run really reached factors that tell the amounts apart
        EXPECT_LT (std::min (smallestLeft, smallestRight), 1.0 - 0.15 * c.link);
    }
}

TEST (ClipperCore, MonoTouchesOnlyChannelZero)
{
    CoreFixture f;
    f.link = 1.0f;
    auto mono = sine (1000, 3.0f, 0.01);
    // Filled with 0.25 so that a write to the second channel shows, even with the link fully on.
    std::vector<float> unused (1000, 0.25f);
    f.run (mono, unused, 1, 1);
    EXPECT_GT (f.grMax[0], 3.0f);
    EXPECT_EQ (f.grMax[1], 0.0f);
    EXPECT_EQ (unused, std::vector<float> (1000, 0.25f));
}
