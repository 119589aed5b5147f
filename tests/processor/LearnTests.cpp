#include "ProcessorTestKit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace testkit;

namespace
{
// Blocks of 441 samples at 44.1 kHz: dt = 10 ms per clip-target step.
constexpr int stepSamples = 441;

void stepWithLevel (MeraxtorAudioProcessor& p, float level, int steps = 1)
{
    for (int i = 0; i < steps; ++i)
    {
        p.meterClipL = level;
        p.meterClipR = level * 0.5f;
        Probe::clipTargetStep (p, stepSamples);
    }
}

struct Completions
{
    std::vector<float> results;
    std::function<void (float)> make()
    {
        return [this] (float v) { results.push_back (v); };
    }
};
} // namespace

// Silence with the target on: the drive offset rises by 2.7 dB/s (default response) up to the
// maximum drive and stays there; through the real audio path.
TEST (ClipTarget, RisesAtTheDefaultResponseUpToMaxDrive)
{
    auto p = makeProcessor (44100.0, stepSamples);
    setParam (*p, Params::targetOn, 1.0f);

    auto oneSecond = makeSignal (2, 44100);
    render (*p, oneSecond, stepSamples);
    EXPECT_NEAR (Probe::targetDriveOffset (*p), 2.7f, 1e-3f);

    auto tenSeconds = makeSignal (2, 441000);
    render (*p, tenSeconds, stepSamples);
    EXPECT_EQ (Probe::targetDriveOffset (*p), 12.0f);

    // The drive of the next block follows clipDrive + offset.
    auto more = makeSignal (2, 44100);
    render (*p, more, stepSamples);
    EXPECT_FLOAT_EQ (Probe::driveSmoother (*p).getTargetValue(), std::pow (10.0f, 12.0f / 20.0f));
}

TEST (ClipTarget, DeadBandAndMaxDriveClamp)
{
    auto p = makeProcessor (44100.0, 512);
    setParam (*p, Params::targetOn, 1.0f);
    setParam (*p, Params::targetAmount, 3.0f);

    // Settled at 2.8 dB (error 0.2): the offset holds.
    Probe::targetLevel (*p) = 2.8f;
    Probe::targetDriveOffset (*p) = 5.0f;
    stepWithLevel (*p, 2.8f, 50);
    EXPECT_EQ (Probe::targetDriveOffset (*p), 5.0f);

    // Error 0.3 (level 2.7): it moves by the response step, 2.7 dB/s.
    Probe::targetLevel (*p) = 2.7f;
    stepWithLevel (*p, 2.7f, 1);
    EXPECT_NEAR (Probe::targetDriveOffset (*p), 5.027f, 1e-5f);

    // Max drive lowered below the offset: it drops at the next step; 0 holds it at 0.
    setParam (*p, Params::targetMaxDrive, 2.0f);
    stepWithLevel (*p, 2.8f, 1);
    EXPECT_EQ (Probe::targetDriveOffset (*p), 2.0f);
    setParam (*p, Params::targetMaxDrive, 0.0f);
    stepWithLevel (*p, 0.0f, 10);
    EXPECT_EQ (Probe::targetDriveOffset (*p), 0.0f);
}

TEST (ClipTarget, ReturnsToExactlyZeroAtSixDbPerSecond)
{
    auto p = makeProcessor (44100.0, 512);
    Probe::targetDriveOffset (*p) = 6.0f;

    stepWithLevel (*p, 0.0f, 50);
    EXPECT_NEAR (Probe::targetDriveOffset (*p), 3.0f, 1e-4f);

    int steps = 50;

    while (Probe::targetDriveOffset (*p) != 0.0f && steps < 200)
    {
        stepWithLevel (*p, 0.0f, 1);
        ++steps;
    }

    EXPECT_EQ (Probe::targetDriveOffset (*p), 0.0f);
    EXPECT_GE (steps, 100);
    EXPECT_LE (steps, 101);
}

TEST (ClipTarget, BypassHoldsOffsetAndLevel)
{
    auto p = makeProcessor (44100.0, 512);
    setParam (*p, Params::targetOn, 1.0f);
    Probe::targetDriveOffset (*p) = 4.0f;
    Probe::targetLevel (*p) = 0.7f;
    setParam (*p, Params::bypass, 1.0f);
    auto s = musicLike (2, 44100, 44100.0, 0.8f);
    render (*p, s, 512);
    EXPECT_EQ (Probe::targetDriveOffset (*p), 4.0f);
    EXPECT_EQ (Probe::targetLevel (*p), 0.7f);
}

// The proposal: the present drive moved by the missing gain reduction, clamped to 0..24.
TEST (Learn, ProposalMovesThePresentDrive)
{
    struct Case
    {
        float drive, target, measured, expected;
    };

    const Case cases[] = {
        { 0.0f, 6.0f, 0.5f, 5.5f },                                 // at 0 dB drive: target - measured
        { 12.0f, 6.0f, 0.5f, 17.5f },                               // at +12 dB the drive must rise, not fall to 5.5
        { 0.0f, 1.0f, 3.0f, 0.0f },                                 // clamped at 0
        { -6.0f, 1.0f, 0.0f, 0.0f },  { 20.0f, 6.0f, 0.0f, 24.0f }, // clamped at 24
        { 3.0f, 2.0f, 4.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << " target " << c.target << " measured "
                                         << c.measured);
        auto p = makeProcessor (44100.0, 512);
        setParam (*p, Params::clipDrive, c.drive);
        setParam (*p, Params::targetAmount, c.target);

        Completions done;
        p->startLearn (done.make());

        for (int tick = 0; tick < 100; ++tick)
        {
            EXPECT_TRUE (done.results.empty());
            stepWithLevel (*p, c.measured, 3);
            p->runTimerTick();
        }

        ASSERT_EQ (done.results.size(), 1u);
        EXPECT_FLOAT_EQ (done.results[0], c.expected);
        EXPECT_EQ (Probe::learnCount (*p), -1);
        EXPECT_FALSE (Probe::learnPending (*p));
    }
}

TEST (Learn, StateMachine)
{
    auto p = makeProcessor (44100.0, 512);
    Completions first, second;

    // Start twice: the first completes with -1 at once, the second 100 ticks later.
    p->startLearn (first.make());
    stepWithLevel (*p, 1.0f, 5);
    p->startLearn (second.make());
    ASSERT_EQ (first.results, std::vector<float> { -1.0f });
    EXPECT_EQ (Probe::learnCount (*p), 0);
    EXPECT_EQ (Probe::learnSum (*p), 0.0);
    EXPECT_EQ (Probe::learnTicksLeft (*p), 100);

    stepWithLevel (*p, 0.25f, 4);

    for (int tick = 0; tick < 99; ++tick)
        p->runTimerTick();

    EXPECT_TRUE (second.results.empty());
    p->runTimerTick();
    ASSERT_EQ (second.results.size(), 1u);
    EXPECT_FLOAT_EQ (second.results[0], 0.75f);
    EXPECT_EQ (first.results.size(), 1u);

    // Cancel: -1 at once, idle afterwards; cancel when idle calls nothing.
    Completions third;
    p->startLearn (third.make());
    p->cancelLearn();
    EXPECT_EQ (third.results, std::vector<float> { -1.0f });
    EXPECT_EQ (Probe::learnTicksLeft (*p), 0);
    EXPECT_EQ (Probe::learnCount (*p), -1);
    p->cancelLearn();
    EXPECT_EQ (third.results.size(), 1u);

    // While idle the audio path gathers nothing.
    stepWithLevel (*p, 2.0f, 10);
    EXPECT_EQ (Probe::learnCount (*p), -1);

    for (int tick = 0; tick < 200; ++tick)
        p->runTimerTick();

    EXPECT_EQ (third.results.size(), 1u);
}

TEST (Learn, NoMeasuredBlockGivesMinusOne)
{
    auto p = makeProcessor (44100.0, 512);
    Completions done;
    p->startLearn (done.make());

    // Only bypassed blocks: nothing is measured.
    setParam (*p, Params::bypass, 1.0f);
    auto s = musicLike (2, 44100, 44100.0, 0.8f);
    render (*p, s, 512);

    for (int tick = 0; tick < 100; ++tick)
        p->runTimerTick();

    EXPECT_EQ (done.results, std::vector<float> { -1.0f });
}

TEST (Learn, CompletionMayStartAFreshMeasurement)
{
    auto p = makeProcessor (44100.0, 512);
    std::vector<float> results;
    std::function<void (float)> again = [&] (float v)
    {
        results.push_back (v);

        if (results.size() == 1)
            p->startLearn (again);
    };

    p->startLearn (again);
    stepWithLevel (*p, 0.5f, 2);

    for (int tick = 0; tick < 100; ++tick)
        p->runTimerTick();

    ASSERT_EQ (results.size(), 1u);
    EXPECT_FLOAT_EQ (results[0], 0.5f);
    EXPECT_EQ (Probe::learnTicksLeft (*p), 100);
    EXPECT_EQ (Probe::learnCount (*p), 0);

    for (int tick = 0; tick < 100; ++tick)
        p->runTimerTick();

    EXPECT_EQ (results, (std::vector<float> { 0.5f, -1.0f }));
}

// A preparation or reset restarts a running measurement from zero and leaves an idle one idle.
TEST (Learn, PreparationRestartsARunningMeasurement)
{
    auto p = makeProcessor (44100.0, 512);
    p->reset();
    EXPECT_EQ (Probe::learnCount (*p), -1);

    Completions done;
    p->startLearn (done.make());
    stepWithLevel (*p, 3.0f, 7);
    EXPECT_EQ (Probe::learnCount (*p), 7);

    for (int tick = 0; tick < 10; ++tick)
        p->runTimerTick();

    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (Probe::learnCount (*p), 0);
    EXPECT_EQ (Probe::learnSum (*p), 0.0);
    EXPECT_EQ (Probe::learnTicksLeft (*p), 90);

    stepWithLevel (*p, 1.0f, 2);
    p->reset();
    EXPECT_EQ (Probe::learnCount (*p), 0);
    EXPECT_TRUE (done.results.empty());
}

TEST (Learn, DestructionDropsAPendingCompletion)
{
    Completions done;
    {
        auto p = makeProcessor (44100.0, 512);
        p->startLearn (done.make());
    }
    EXPECT_TRUE (done.results.empty());
}
