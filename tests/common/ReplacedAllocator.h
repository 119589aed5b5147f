#pragma once

// The global operator new and delete replaced by forms that report each call, and, outside
// sanitizer builds (MERAXTOR_INTERPOSE_LIBC 1), malloc, calloc and realloc interposed the same
// way. Include this in one source file of an executable; that file defines the two reports:
//
//   void replacedallocator::noteNew (void* caller) noexcept;    // an operator new
//   void replacedallocator::noteMalloc (void* caller) noexcept; // a malloc, calloc or realloc
//
// `caller` is the return address of the allocation function. The memory behind operator new is
// taken without passing through the interposed malloc, so one allocation is reported once.
// Header only: the host tests compile their own framework and link none of the plug-in's code.

#include <cstdlib>
#include <new>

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

namespace replacedallocator
{
void noteNew (void* caller) noexcept;
void noteMalloc (void* caller) noexcept;

namespace detail
{
    inline void* rawMalloc (std::size_t size) noexcept
    {
#if MERAXTOR_INTERPOSE_LIBC
        return __libc_malloc (size);
#else
        return std::malloc (size);
#endif
    }

    inline void* allocate (std::size_t size, void* caller)
    {
        noteNew (caller);

        if (void* p = rawMalloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    inline void* allocateAligned (std::size_t size, std::align_val_t alignment, void* caller)
    {
        noteNew (caller);
        const auto a = (std::size_t) alignment;

        if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
            return p;

        throw std::bad_alloc();
    }
} // namespace detail
} // namespace replacedallocator

#define MERAXTOR_CALLER __builtin_return_address (0)

void* operator new (std::size_t size)
{
    return replacedallocator::detail::allocate (size, MERAXTOR_CALLER);
}
void* operator new[] (std::size_t size)
{
    return replacedallocator::detail::allocate (size, MERAXTOR_CALLER);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    replacedallocator::noteNew (MERAXTOR_CALLER);
    return replacedallocator::detail::rawMalloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    replacedallocator::noteNew (MERAXTOR_CALLER);
    return replacedallocator::detail::rawMalloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return replacedallocator::detail::allocateAligned (size, a, MERAXTOR_CALLER);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return replacedallocator::detail::allocateAligned (size, a, MERAXTOR_CALLER);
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
        replacedallocator::noteMalloc (MERAXTOR_CALLER);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        replacedallocator::noteMalloc (MERAXTOR_CALLER);
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        replacedallocator::noteMalloc (MERAXTOR_CALLER);
        return __libc_realloc (p, size);
    }
}
#endif
