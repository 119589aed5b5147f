// Cost of the DSP blocks per 512-sample stereo block at 48 kHz. The counter ns_per_sample is the
// time per base-rate sample frame (both channels).

#include "CharacterStage.h"
#include "LoudnessMeter.h"
#include "TruePeakLimiter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Uniform noise in [-amplitude, amplitude) from a seeded generator, so equal seeds give equal data
// and runs stay comparable.
std::vector<float> noise (size_t n, float amplitude, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v (n);

    for (auto& x : v)
        x = dist (rng);

    return v;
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

void characterStage (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    const bool chaos = state.range (1) != 0;
    // One iteration stands for 512 base-rate frames at either factor, so factor 16 means 8192
    // stage calls per channel. The counter still divides by 512, which charges the oversampled
    // work to the base-rate frame.
    const int n = blockSize * factor;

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

    CharacterStage stage;
    stage.prepare (rate);
    // The stage sees oversampled data, so its rate-dependent coefficients need the raised rate,
    // 768000 Hz at factor 16. prepare has to come first, because it sets the rate itself and would
    // undo this call.
    stage.setSampleRate (rate * factor);

    const auto left = noise ((size_t) n, 0.8f, 1u), right = noise ((size_t) n, 0.8f, 2u);
    std::vector<float> outL ((size_t) n), outR ((size_t) n);

    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
        {
            float gr0 = 0.0f, gr1 = 0.0f, d0 = 0.0f, d1 = 0.0f;
            outL[(size_t) i] = stage.processSample (0, left[(size_t) i], p, gr0, &d0);
            outR[(size_t) i] = stage.processSample (1, right[(size_t) i], p, gr1, &d1);
        }

        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }

    setPerSampleCounter (state);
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

// The lists fill range(0) and range(1) in this order, giving four runs: factor 1 or 16, each with
// chaos off and on.
BENCHMARK (characterStage)->ArgNames ({ "factor", "chaos" })->ArgsProduct ({ { 1, 16 }, { 0, 1 } });
BENCHMARK (truePeakLimiter)->ArgName ("truePeak")->Arg (0)->Arg (1);
BENCHMARK (loudnessMeter)->ArgName ("readValues")->Arg (0)->Arg (1);
BENCHMARK (libebur128)->ArgName ("readValues")->Arg (0)->Arg (1);
