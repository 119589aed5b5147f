// The audio path on one thread while another does what the message thread does: timer ticks
// (latency report, learn countdown), meter reads, parameter changes, learn start and cancel.
// Built and run under ThreadSanitizer, any data race between the two fails the run.

#include "ProcessorTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testkit;

TEST (Concurrency, AudioThreadAgainstTimerMetersAndParameters)
{
    auto p = makeProcessor (48000.0, 256);
    setParam (*p, Params::targetOn, 1.0f);
    setParam (*p, Params::punchAmount, 60.0f);

    // Atomic because both threads touch it; a plain bool would itself be a data race.
    std::atomic<bool> audioDone { false };
    std::atomic<long> blocks { 0 };

    std::thread audio (
        [&]
        {
            // Blocks are processed in place, so each later pass feeds on the output of the one
            // before.
            auto signal = musicLike (2, 256 * 64, 48000.0, 0.9f);
            std::vector<float*> pointers (2);
            juce::MidiBuffer midi;

            for (int pass = 0; pass < 12; ++pass)
            {
                for (int start = 0; start < 256 * 64; start += 256)
                {
                    pointers[0] = signal[0].data() + start;
                    pointers[1] = signal[1].data() + start;
                    juce::AudioBuffer<float> block (pointers.data(), 2, 256);
                    p->processBlock (block, midi);
                    ++blocks;
                }
            }

            audioDone = true;
        });

    // Needs no atomic: completions are called from startLearn, cancelLearn and runTimerTick, which
    // run on this thread alone.
    int learnResults = 0;
    float meterSum = 0.0f;
    int tick = 0;

    while (!audioDone)
    {
        p->runTimerTick();

        for (const auto* m : { &p->meterInL, &p->meterInR, &p->meterOutL, &p->meterOutR, &p->meterClipL, &p->meterClipR,
                               &p->meterWaveIn, &p->meterWaveOut, &p->meterTruePeak, &p->meterLufsI, &p->meterLufsS })
            meterSum += m->load();

        // The periods 5, 13, 17 and 3 share no factor, so the settings meet in ever new
        // combinations for 3315 ticks.
        setParam (*p, Params::oversampling, (float) (tick % 5));
        setParam (*p, Params::clipDrive, (float) (tick % 13));
        setParam (*p, Params::bypass, tick % 17 == 0 ? 1.0f : 0.0f);
        setParam (*p, Params::chaosOn, tick % 3 == 0 ? 1.0f : 0.0f);

        // Tick 0 starts a measurement, tick 7 replaces it if still running, tick 11 cancels; tick
        // 77 starts one, as 7 is tested first.
        if (tick % 7 == 0)
            p->startLearn ([&learnResults] (float) { ++learnResults; });
        else if (tick % 11 == 0)
            p->cancelLearn();

        juce::ignoreUnused (p->getCurrentSampleRate(), p->getLatencySamples());
        ++tick;
        std::this_thread::yield();
    }

    audio.join();
    // Completes a measurement still pending with -1, so the start at tick 0 yields a result
    // however few ticks the loop made.
    p->cancelLearn();

    EXPECT_EQ (blocks.load(), 12 * 64);
    EXPECT_GT (tick, 0);
    EXPECT_TRUE (std::isfinite (meterSum));
    EXPECT_GT (learnResults, 0);
}
