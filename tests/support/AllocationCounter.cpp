/*
 * Replaces the C allocation functions and the operators new and delete, so that a thread's heap
 * calls can be counted while the memory still comes from glibc. Requests go to the __libc_
 * functions, since calling malloc by name from here would lead back into the replacement.
 * Allocations pass through counted() and frees through release(), which add to the calling
 * thread's counts between start() and stop().
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <new>

// glibc's own allocator, under the names it exports for replacements to call.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Held per thread, so the heap calls of other threads stay out of the counts and no lock is
    // needed.
    thread_local bool counting = false;
    thread_local OrvoTest::Allocations::Counts counts;

    void* counted (void* p)
    {
        if (counting)
            ++counts.allocations;
        return p;
    }
    // Freeing null does nothing, so it is passed on but not counted.
    void release (void* p)
    {
        if (p != nullptr && counting)
            ++counts.frees;
        __libc_free (p);
    }
    void* allocateOrThrow (std::size_t n, std::size_t alignment = 0)
    {
        // operator new has to return a non-null pointer even for zero bytes; below, null means
        // failure.
        if (n == 0)
            n = 1;
        if (void* p = counted (alignment == 0 ? __libc_malloc (n) : __libc_memalign (alignment, n)))
            return p;
        throw std::bad_alloc();
    }
}

namespace OrvoTest::Allocations
{
void start()
{
    counts = {};
    counting = true;
}
Counts stop()
{
    counting = false;
    return counts;
}
} // namespace OrvoTest::Allocations

extern "C"
{
    void* malloc (std::size_t n) { return counted (__libc_malloc (n)); }
    void* calloc (std::size_t count, std::size_t n) { return counted (__libc_calloc (count, n)); }
    // Counts as one allocation and no free, even when the block moves.
    void* realloc (void* p, std::size_t n) { return counted (__libc_realloc (p, n)); }
    void free (void* p) { release (p); }
    void* memalign (std::size_t alignment, std::size_t n) { return counted (__libc_memalign (alignment, n)); }
    void* aligned_alloc (std::size_t alignment, std::size_t n) { return counted (__libc_memalign (alignment, n)); }
    int posix_memalign (void** out, std::size_t alignment, std::size_t n)
    {
        // With 8-byte pointers, an alignment of 24 passes the first test, but 24 & 23 is 16, so
        // the second refuses it.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *out = counted (__libc_memalign (alignment, n));
        return *out != nullptr || n == 0 ? 0 : ENOMEM;
    }
}

void* operator new (std::size_t n) { return allocateOrThrow (n); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, static_cast<std::size_t> (a)); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return counted (__libc_malloc (n == 0 ? 1 : n)); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return counted (__libc_malloc (n == 0 ? 1 : n)); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// The size and alignment arguments can be dropped: glibc releases a block from its pointer alone.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
