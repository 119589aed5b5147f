/*
 * Tallies allocations on threads that have a scope open and keeps the return addresses of the
 * first ones. The allocator's hooks feed one recorder, and the addresses are resolved to modules
 * only when asked for. The tally is per thread but the address list is shared and restarted by
 * each scope, so one scope at a time keeps it meaningful.
 */
#include "AudioThreadAllocations.h"

#include "../common/ReplacedAllocator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <dlfcn.h>
#include <sstream>

namespace
{
thread_local bool counting = false;
thread_local long counted = 0;

constexpr std::size_t keptCallers = 32;
// Fixed storage, because recording runs inside an allocation and must not allocate itself.
std::array<std::atomic<void*>, keptCallers> callers {};
std::atomic<std::size_t> callerCount { 0 };

// One call while this thread counts, with the return address of the allocation function.
void record (void* caller) noexcept
{
    if (!counting)
        return;

    ++counted;
    // Keeps rising past the array: after 40 calls it is 40, and indexes 32 to 39 were dropped.
    const auto index = callerCount.fetch_add (1);

    if (index < keptCallers)
        callers[index].store (caller);
}
} // namespace

void replacedallocator::noteNew (void* caller) noexcept
{
    record (caller);
}

void replacedallocator::noteMalloc (void* caller) noexcept
{
    record (caller);
}

namespace meraxtor::host::allocations
{
bool countsMalloc()
{
    return MERAXTOR_INTERPOSE_LIBC != 0;
}

CountingScope::CountingScope()
{
    callerCount.store (0);
    counted = 0;
    counting = true;
}

CountingScope::~CountingScope()
{
    counting = false;
}

long CountingScope::count() const
{
    return counted;
}

std::vector<Caller> lastCallers()
{
    // Allocates, so call it after the scope has closed.
    std::vector<Caller> result;
    const auto n = std::min (callerCount.load(), keptCallers);

    for (std::size_t i = 0; i < n; ++i)
    {
        Caller caller;
        Dl_info info {};
        auto* address = callers[i].load();

        // On failure the entry stays, with empty names and offset 0.
        if (dladdr (address, &info) != 0)
        {
            caller.module = info.dli_fname != nullptr ? info.dli_fname : "";
            caller.offset = (long) ((const char*) address - (const char*) info.dli_fbase);
            caller.symbol = info.dli_sname != nullptr ? info.dli_sname : "";
        }

        result.push_back (caller);
    }

    return result;
}

std::string describeLastCallers()
{
    std::ostringstream text;

    for (const auto& caller : lastCallers())
        text << "  " << caller.module << " +0x" << std::hex << caller.offset << std::dec << " " << caller.symbol
             << "\n";

    return text.str();
}
} // namespace meraxtor::host::allocations
