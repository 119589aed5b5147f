// Cost of the DSP blocks per 512-sample stereo block at 48 kHz. The counter ns_per_sample is the
// time per base-rate sample frame (both channels).

#include "CharacterStage.h"
#include "ClipperCore.h"
#include "LoudnessMeter.h"
#include "TruePeakLimiter.h"

#include "../tests/common/TestSignals.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> noise (size_t n, float amplitude, uint32_t seed)
{
    return testsignals::whiteNoise ((int) n, amplitude, seed);
}

/** A few seconds of stereo material, so the benchmarks do not run on one cached block. */
struct Material
{
    // 64 blocks of 512 make 32768 frames per channel, about 0.68 s at 48 kHz. The benchmarks step
    // their block index modulo this count, which keeps channel() inside the buffer.
    static constexpr int numBlocks = 64;
    juce::AudioBuffer<float> audio { 2, numBlocks* blockSize };

    explicit Material (float amplitude)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            // Seeds 100 and 101 give the two channels different noise, while two Materials of
            // equal amplitude hold the same samples. loudnessMeter and libebur128 therefore
            // measure identical input.
            const auto n = noise ((size_t) audio.getNumSamples(), amplitude, 100u + (uint32_t) ch);
            audio.copyFrom (ch, 0, n.data(), audio.getNumSamples());
        }
    }

    const float* channel (int ch, int block) const { return audio.getReadPointer (ch, block * blockSize); }
};

void setPerSampleCounter (benchmark::State& state)
{
    // kIsRate divides the count by the elapsed time and kInvert flips the result, which leaves
    // seconds per frame: 1000 iterations in 1 ms are 512000 frames, so about 1.95e-9. Call this
    // after the timing loop, when the iteration count is final.
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

CharacterParams benchParams (bool chaos)
{
    CharacterParams p;
    p.ceiling = 0.9f;
    p.drive = 1.5f;
    p.softness = 0.25f;
    p.morph = 0.4f;
    p.color = 0.25f;
    p.asymmetry = 0.2f;
    p.harmonics = 0.3f;
    p.bias = 0.1f;
    p.chaos = chaos ? 0.8f : 0.0f; // 0.8 also runs the quantiser
    return p;
}

/** The clipper core on one block of factor x 512 stereo samples, fast form or per-sample form,
    with the drive held at 1.5 and the given stereo link. */
void runClipperCore (benchmark::State& state, int factor, bool chaos, float link, bool reference)
{
    const int n = blockSize * factor;
    CharacterParams p = benchParams (chaos);
    CharacterStage stage;
    stage.prepare (rate);
    stage.setSampleRate (rate * factor);
    DriveSmoother drive;
    drive.reset (100);
    drive.setCurrentAndTargetValue (1.5f);
    float grMax[2] = { 0.0f, 0.0f };

    const auto left = noise ((size_t) n, 0.8f, 1u), right = noise ((size_t) n, 0.8f, 2u);
    std::vector<float> outL ((size_t) n), outR ((size_t) n);

    for (auto _ : state)
    {
        std::copy (left.begin(), left.end(), outL.begin());
        std::copy (right.begin(), right.end(), outR.begin());
        float* io[2] = { outL.data(), outR.data() };
        ClipperCore core { p, drive, stage, link, grMax };

        if (reference)
            core.processReference (io, 2, n, factor);
        else
            core (io, 2, n, factor);

        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
        benchmark::DoNotOptimize (grMax);
    }

    setPerSampleCounter (state);
}

// The character stage alone (no stereo link) in the form the audio path runs.
void characterStage (benchmark::State& state)
{
    runClipperCore (state, (int) state.range (0), state.range (1) != 0, 0.0f, false);
}

// The same in the per-sample form that the fast one is tested against.
void characterStageReference (benchmark::State& state)
{
    runClipperCore (state, (int) state.range (0), state.range (1) != 0, 0.0f, true);
}

// The clipper core with the stereo link at its default of 100 %: per-sample form (form 0) and
// fast form (form 1) on the same material.
void clipperCoreLinked (benchmark::State& state)
{
    runClipperCore (state, (int) state.range (0), false, 1.0f, state.range (1) == 0);
}

void truePeakLimiter (benchmark::State& state)
{
    const bool truePeak = state.range (0) != 0;
    const Material material (2.0f);
    TruePeakLimiter limiter;
    limiter.prepare (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    int b = 0;

    for (auto _ : state)
    {
        // process works in place, so each pass needs fresh input; otherwise the limiter would be
        // fed its own output. The refill is kept out of the measured time.
        state.PauseTiming();
        block.copyFrom (0, 0, material.channel (0, b), blockSize);
        block.copyFrom (1, 0, material.channel (1, b), blockSize);
        b = (b + 1) % Material::numBlocks;
        state.ResumeTiming();

        limiter.process (block, 0.9f, 120.0f, truePeak, 1.0f);
        limiter.blockPeak = 0.0f;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    setPerSampleCounter (state);
}

void loudnessMeter (benchmark::State& state)
{
    const bool readValues = state.range (0) != 0;
    const Material material (0.5f);
    LoudnessMeter meter;
    meter.prepare (rate);
    int b = 0;

    for (auto _ : state)
    {
        // AudioBuffer takes non-const channel pointers, hence the casts. The buffer refers to the
        // material without copying it and is declared const, so this loop needs no refill or
        // pause, unlike the limiter's.
        float* channels[2] = { const_cast<float*> (material.channel (0, b)),
                               const_cast<float*> (material.channel (1, b)) };
        const juce::AudioBuffer<float> block (channels, 2, blockSize);
        b = (b + 1) % Material::numBlocks;

        meter.process (block);

        // Reading the values is optional, so that the difference between the two runs shows what
        // the queries add per block.
        if (readValues)
        {
            benchmark::DoNotOptimize (meter.getIntegratedLoudness());
            benchmark::DoNotOptimize (meter.getShortTermLoudness());
        }
    }

    setPerSampleCounter (state);
}

void libebur128 (benchmark::State& state)
{
    const bool readValues = state.range (0) != 0;
    const Material material (0.5f);

    // Interleaved once, outside the timing: the library's own input format.
    std::vector<float> interleaved ((size_t) (2 * material.audio.getNumSamples()));

    for (int i = 0; i < material.audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) (2 * i + ch)] = material.audio.getSample (ch, i);

    // Histogram mode keeps its memory constant, as ours does.
    ebur128_state* st =
        ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_HISTOGRAM);
    int b = 0;

    for (auto _ : state)
    {
        // The offset counts floats, two per frame, while the last argument counts frames: block 1
        // starts at float 1024 and passes 512 frames.
        ebur128_add_frames_float (st, interleaved.data() + (size_t) (2 * blockSize * b), blockSize);
        b = (b + 1) % Material::numBlocks;

        if (readValues)
        {
            double i = 0.0, s = 0.0;
            ebur128_loudness_global (st, &i);
            ebur128_loudness_shortterm (st, &s);
            benchmark::DoNotOptimize (i);
            benchmark::DoNotOptimize (s);
        }
    }

    // ebur128_init allocated this state, so it is freed here, after the last call that uses it.
    ebur128_destroy (&st);
    setPerSampleCounter (state);
}
} // namespace

BENCHMARK (characterStage)->ArgNames ({ "factor", "chaos" })->ArgsProduct ({ { 1, 16 }, { 0, 1 } });
BENCHMARK (characterStageReference)->ArgNames ({ "factor", "chaos" })->ArgsProduct ({ { 1, 16 }, { 0, 1 } });
BENCHMARK (clipperCoreLinked)->ArgNames ({ "factor", "form" })->ArgsProduct ({ { 1, 4, 16 }, { 0, 1 } });
BENCHMARK (truePeakLimiter)->ArgName ("truePeak")->Arg (0)->Arg (1);
BENCHMARK (loudnessMeter)->ArgName ("readValues")->Arg (0)->Arg (1);
BENCHMARK (libebur128)->ArgName ("readValues")->Arg (0)->Arg (1);
