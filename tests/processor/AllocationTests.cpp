// The audio path takes no memory and no lock for blocks up to the prepared size. This executable
// replaces the global operator new and delete and, outside sanitizer builds, interposes malloc and
// pthread_mutex_lock, counting the calls made on the test's own thread while blocks run.

#include "ProcessorTestKit.h"
#include "common/ReplacedAllocator.h"

#include <gtest/gtest.h>

#if MERAXTOR_INTERPOSE_LIBC
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace
{
// Each thread has its own copy of these four, so work on other threads running at the same time
// never reaches the counts a test reads. The flag starts false, which keeps everything before the
// first scope out of them.
thread_local bool counting = false;
thread_local long allocations = 0; // operator new
thread_local long mallocs = 0;     // malloc, calloc, realloc
// Raised only by the two interposed mutex functions below, so it stays 0 in builds without them.
thread_local long locks = 0;

// Counts from construction to destruction. Scopes must not be nested: an inner one would zero the
// outer one's counts and, on leaving, switch counting off for both.
struct CountingScope
{
    CountingScope()
    {
        allocations = 0;
        mallocs = 0;
        locks = 0;
        counting = true;
    }

    // The counts themselves are kept, and stay readable until the next scope clears them.
    ~CountingScope() { counting = false; }
};
} // namespace

void replacedallocator::noteNew (void*) noexcept
{
    allocations += counting ? 1 : 0;
}

void replacedallocator::noteMalloc (void*) noexcept
{
    mallocs += counting ? 1 : 0;
}

#if MERAXTOR_INTERPOSE_LIBC
// C linkage gives both functions the plain library names, so calls made by name elsewhere in the
// program resolve to them.
extern "C"
{
    using MutexFunction = int (*) (pthread_mutex_t*);

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        // RTLD_NEXT finds the next definition in the search order after this one. Calling
        // pthread_mutex_lock by name here would call this function again without end. The static
        // keeps the lookup to one per process.
        static const auto next = (MutexFunction) dlsym (RTLD_NEXT, "pthread_mutex_lock");

        if (counting)
            ++locks;

        return next (m);
    }

    // An attempt counts even when the mutex turns out to be taken.
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static const auto next = (MutexFunction) dlsym (RTLD_NEXT, "pthread_mutex_trylock");

        if (counting)
            ++locks;

        return next (m);
    }
}
#endif

using namespace testkit;

// The counters themselves: a test that could not see an allocation would prove nothing.
TEST (Allocation, CountersSeeAllocationsAndLocks)
{
    {
        CountingScope scope;
        auto* p = new int (3);
        delete p;
        std::vector<float> v (100);
        // One for the int and one for the vector's 100 floats; the delete adds nothing.
        EXPECT_EQ (allocations, 2);
    }

#if MERAXTOR_INTERPOSE_LIBC
    {
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        juce::CriticalSection section;
        CountingScope scope;
        pthread_mutex_lock (&m);
        pthread_mutex_unlock (&m);
        {
            const juce::ScopedLock sl (section);
        }
        void* raw = malloc (16);
        free (raw);
        // One lock is the direct call, the other comes from the ScopedLock; unlocking is not
        // counted.
        EXPECT_EQ (locks, 2);
        EXPECT_EQ (mallocs, 1);
        EXPECT_EQ (allocations, 0);
    }
#endif
}

TEST (Allocation, ProcessBlockTakesNoMemoryAndNoLock)
{
    struct Setting
    {
        const char* name;
        std::vector<std::pair<const char*, float>> params;
        int channels;
    };

    const std::vector<Setting> settings = {
        { "defaults", {}, 2 },
        { "mono", {}, 1 },
        { "punch, target, chaos, character",
          { { Params::punchAmount, 80.0f },
            { Params::punchFocus, 300.0f },
            { Params::targetOn, 1.0f },
            { Params::chaosOn, 1.0f },
            { Params::chaosAmount, 100.0f },
            { Params::charHarmonics, 50.0f },
            { Params::clipDrive, 12.0f } },
          2 },
        { "monitors", { { Params::punchMonitor, 1.0f }, { Params::delta, 1.0f }, { Params::truePeak, 0.0f } }, 2 },
        { "clip monitor", { { Params::clipMonitor, 1.0f }, { Params::clipMix, 50.0f } }, 2 },
        { "bypass", { { Params::bypass, 1.0f } }, 2 },
    };

    for (const auto& setting : settings)
    {
        // Six settings at five oversampling indices make 30 processors, each set up entirely
        // outside the counting scopes.
        for (int index = 0; index < 5; ++index)
        {
            SCOPED_TRACE (testing::Message() << setting.name << ", oversampling index " << index);
            auto p = makeProcessor (48000.0, 512, setting.channels);
            setParam (*p, Params::oversampling, (float) index);

            for (const auto& [id, value] : setting.params)
                setParam (*p, id, value);

            // A running learn: the audio path accumulates into it.
            p->startLearn ([] (float) {});

            // 3072 samples, the length of the final long block; the shorter blocks use only the
            // first 2048.
            auto signal = musicLike (setting.channels, 512 * 6, 48000.0, 0.9f);
            std::vector<float*> pointers ((size_t) setting.channels);
            juce::MidiBuffer midi;

            for (const int blockSize : { 512, 64, 7, 1, 333 })
            {
                for (int c = 0; c < setting.channels; ++c)
                    pointers[(size_t) c] = signal[(size_t) c].data();

                // Results are copied out so that the checks, which allocate when they report a
                // failure, run after counting has stopped.
                long allocated = 0, locked = 0, malloced = 0;

                {
                    CountingScope scope;

                    // Only whole blocks run: at 333 that is six blocks, ending at sample 1998, and
                    // the last 50 samples are left alone. Processing is in place, so each block
                    // size starts from the previous pass's output.
                    for (int start = 0; start + blockSize <= 512 * 4; start += blockSize)
                    {
                        // Refers to the existing channel data without copying samples. It is built
                        // while counting is on, so it must not allocate either.
                        juce::AudioBuffer<float> block (pointers.data(), setting.channels, start, blockSize);
                        p->processBlock (block, midi);
                    }

                    allocated = allocations;
                    malloced = mallocs;
                    locked = locks;
                }

                EXPECT_EQ (allocated, 0) << "blocks of " << blockSize;
                EXPECT_EQ (malloced, 0) << "blocks of " << blockSize;
                EXPECT_EQ (locked, 0) << "blocks of " << blockSize;
            }

            // Longer than prepared: processed in pieces, still without memory.
            {
                long allocated = 0;
                {
                    CountingScope scope;
                    juce::AudioBuffer<float> block (pointers.data(), setting.channels, 0, 512 * 6);
                    p->processBlock (block, midi);
                    // One sum of all three counters, so a single event of any kind fails the
                    // check.
                    allocated = allocations + mallocs + locks;
                }
                EXPECT_EQ (allocated, 0) << "one block of 6 x prepared";
            }

            p->cancelLearn();
        }
    }
}
