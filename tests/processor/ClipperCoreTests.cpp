/*
 * Checks ClipperCore's output sample for sample against a reference: a copy of the CharacterStage
 * stepped by hand, or a second fixture without stereo link. CoreFixture owns the state the core
 * works on, so a test sets targets and parameters, calls run() on buffers that are overwritten in
 * place, then reads drive, params and grMax back. The signal comparisons are exact float equality,
 * so both sides must start from identical state.
 */
#include "ClipperCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct CoreFixture
{
    CharacterParams params;
    DriveSmoother drive;
    CharacterStage stage;
    float link = 0.0f;
    float grMax[2] = { 0.0f, 0.0f };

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

    // The length comes from left alone, so with two channels right must be as long.
    void run (std::vector<float>& left, std::vector<float>& right, int channels, int factor)
    {
        float* io[2] = { left.data(), right.data() };
        ClipperCore processClipperCore { params, drive, stage, link, grMax };
        processClipperCore (io, channels, (int) left.size(), factor);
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
    // Copied after the target is set and before the run, so the reference starts from the same
    // stage and ramp state.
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
        // A new value at i = 0, 4, 8, 12, 16 and 20: six steps for 24 samples.
        if (i % 4 == 0)
            value = referenceDrive.getNextValue();

        referenceParams.drive = value;
        float gr = 0.0f;
        EXPECT_EQ (left[i], reference.processSample (0, inL[i], referenceParams, gr, nullptr)) << i;
        EXPECT_EQ (right[i], reference.processSample (1, inR[i], referenceParams, gr, nullptr)) << i;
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
        // True where the linked output must equal the unlinked one bit for bit, false where at
        // least one sample must differ.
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

        // The meters show each channel's own clipping, before the link.
        EXPECT_EQ (linked.grMax[0], unlinked.grMax[0]);
        EXPECT_EQ (linked.grMax[1], unlinked.grMax[1]);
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
