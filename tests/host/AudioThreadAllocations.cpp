#include "AudioThreadAllocations.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MERAXTOR_INTERPOSE_LIBC 0
#else
#define MERAXTOR_INTERPOSE_LIBC 1
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
}
#endif

namespace
{
thread_local bool counting = false;
thread_local long counted = 0;

constexpr std::size_t keptCallers = 32;
std::array<std::atomic<void*>, keptCallers> callers {};
std::atomic<std::size_t> callerCount { 0 };

// Inline so that the caller seen is the one that called the allocation function.
inline void record (void* caller) noexcept
{
    if (!counting)
        return;

    ++counted;
    const auto index = callerCount.fetch_add (1);

    if (index < keptCallers)
        callers[index].store (caller);
}

void* rawMalloc (std::size_t size) noexcept
{
#if MERAXTOR_INTERPOSE_LIBC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* allocate (std::size_t size, void* caller)
{
    record (caller);

    if (void* p = rawMalloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, void* caller)
{
    record (caller);
    const auto a = (std::size_t) alignment;

    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;

    throw std::bad_alloc();
}
} // namespace

#define MERAXTOR_CALLER __builtin_return_address (0)

void* operator new (std::size_t size)
{
    return allocate (size, MERAXTOR_CALLER);
}
void* operator new[] (std::size_t size)
{
    return allocate (size, MERAXTOR_CALLER);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    record (MERAXTOR_CALLER);
    return rawMalloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    record (MERAXTOR_CALLER);
    return rawMalloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a, MERAXTOR_CALLER);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a, MERAXTOR_CALLER);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

#if MERAXTOR_INTERPOSE_LIBC
extern "C"
{
    void* malloc (std::size_t size)
    {
        record (MERAXTOR_CALLER);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        record (MERAXTOR_CALLER);
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        record (MERAXTOR_CALLER);
        return __libc_realloc (p, size);
    }
}
#endif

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
    std::vector<Caller> result;
    const auto n = std::min (callerCount.load(), keptCallers);

    for (std::size_t i = 0; i < n; ++i)
    {
        Caller caller;
        Dl_info info {};
        auto* address = callers[i].load();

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
