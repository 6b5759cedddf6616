/*
 * Interposes the heap functions and a set of calls that may enter the kernel or wait, and counts
 * those the current thread makes between begin() and end(). The heap functions forward to glibc's
 * __libc_ names; the others look up the next definition of their own name on first use and call
 * that. Each hook reports through note(), which does nothing on a thread that is not counting. The
 * counts are thread_local, so begin() and end() must run on the thread being measured, and the
 * result can then be handed to another thread.
 */
#include "AudioThreadHooks.h"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

// glibc's own allocator, under the names it exports for allocators that wrap it.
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
using OrvoTest::AudioThread::Call;
using OrvoTest::AudioThread::Counts;

// Both are per thread: a test's other threads can allocate and wait without disturbing the
// measurement, and the hooks need no synchronisation of their own.
thread_local bool counting = false;
thread_local Counts counted;

inline void note (Call c)
{
    if (counting)
        ++counted[c];
}

// The dynamic loader's code, found once before any test runs: an allocation it makes is
// a thread's first use of a thread_local of a dlopen'd library.
struct Range
{
    std::uintptr_t begin = 0, end = 0;
    // One unsigned comparison checks both ends. For begin 0x1000 and end 0x3000, an address of
    // 0x0fff wraps round to a huge value and fails, and 0x3000 gives 0x2000, which is not below
    // 0x2000. An empty range contains nothing.
    bool contains (const void* p) const { return reinterpret_cast<std::uintptr_t> (p) - begin < end - begin; }
};

// Walks the loaded objects until one has "/ld-linux" in its path. If none has, the range stays
// empty and the loader's allocations are counted as plain malloc or calloc.
Range findLoader()
{
    Range loader;
    dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void* data)
                     {
            // Returning 0 moves on to the next object; the 1 at the end stops the walk.
            if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, "/ld-linux") == nullptr)
                return 0;
            auto& r = *static_cast<Range*> (data);
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X) != 0)
                {
                    // p_vaddr is relative to the object's load address, so dlpi_addr must be added
                    // before it can be compared with a return address.
                    r.begin = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    r.end = r.begin + info->dlpi_phdr[i].p_memsz;
                }
            return 1; },
                     &loader);
    return loader;
}

// malloc may run before this initialiser does. The range is then still zero and contains no
// address, so such early calls are handled as ordinary ones.
const Range loader = findLoader();

// The next definition of a function after this executable's, found once; with a version,
// that version (the condition variable calls have two).
template <typename F>
F next (const char* name, const char* version = nullptr)
{
    void* f = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
    // Stops here with a clear cause rather than letting a hook call through a null pointer later.
    if (f == nullptr)
        std::abort();
    return reinterpret_cast<F> (f);
}

// Built with hidden visibility; these must reach the dynamic symbol table.
#define ORVO_EXPORTED __attribute__ ((visibility ("default")))

// Declares `real`, typed after the function itself, as a local static: the lookup runs once per
// hook, at its first call. The optional second argument is the symbol version.
#define ORVO_NEXT(name, ...) \
    static const auto real = next<decltype (&::name)> (#name __VA_OPT__ (, ) __VA_ARGS__)

// Indexed by Call, so the order must follow the enumerators. The assertion below catches a missing
// or extra name, but not two that are swapped.
const char* const names[] = {
    "malloc",
    "calloc",
    "realloc",
    "aligned allocation",
    "free",
    "write",
    "writev",
    "read",
    "send",
    "sendto",
    "sendmsg",
    "poll",
    "nanosleep",
    "clock_nanosleep",
    "usleep",
    "sched_yield",
    "pthread_cond_wait",
    "pthread_cond_timedwait",
    "pthread_cond_signal",
    "pthread_cond_broadcast",
    "contended pthread_mutex_lock",
    "thread-local storage",
};
static_assert (std::size (names) == static_cast<std::size_t> (Call::callCount));
}

namespace OrvoTest::AudioThread
{

// Sums a stretch of the enumeration, from write up to but not including threadLocalStorage, so
// contended locks are part of it. A new enumerator's position decides whether it is included here.
long Counts::systemCalls() const
{
    long n = 0;
    for (auto c = static_cast<std::size_t> (Call::write); c < static_cast<std::size_t> (Call::threadLocalStorage); ++c)
        n += calls[c];
    return n;
}

Counts& Counts::operator+= (const Counts& other)
{
    for (std::size_t c = 0; c < calls.size(); ++c)
        calls[c] += other.calls[c];
    return *this;
}

// Lists the non-zero counts only, for example "malloc 2, free 1". It builds strings on the heap,
// so calling it while this thread is counting would add to the counts.
std::string Counts::describe() const
{
    std::string text;
    for (std::size_t c = 0; c < calls.size(); ++c)
        if (calls[c] != 0)
            text += std::string (text.empty() ? "" : ", ") + names[c] + " " + std::to_string (calls[c]);
    return text.empty() ? "nothing" : text;
}

// Starts from zero each time: a second begin() before end() discards what was counted so far.
void begin()
{
    counted = {};
    counting = true;
}

Counts end()
{
    counting = false;
    return counted;
}

} // namespace OrvoTest::AudioThread

extern "C"
{
    ORVO_EXPORTED void* malloc (std::size_t size)
    {
        // The return address tells who called: inside the loader's code, the allocation is storage
        // for a thread_local. It has to be read in the hook itself, as a separate helper function
        // would see the hook as its caller.
        note (loader.contains (__builtin_return_address (0)) ? Call::threadLocalStorage : Call::malloc);
        return __libc_malloc (size);
    }

    ORVO_EXPORTED void* calloc (std::size_t count, std::size_t size)
    {
        note (loader.contains (__builtin_return_address (0)) ? Call::threadLocalStorage : Call::calloc);
        return __libc_calloc (count, size);
    }

    ORVO_EXPORTED void* realloc (void* p, std::size_t size)
    {
        note (Call::realloc);
        return __libc_realloc (p, size);
    }

    ORVO_EXPORTED void free (void* p)
    {
        // free (nullptr) touches no memory, so it is not counted.
        if (p != nullptr)
            note (Call::free);
        __libc_free (p);
    }

    ORVO_EXPORTED void* memalign (std::size_t alignment, std::size_t size)
    {
        note (Call::alignedAlloc);
        return __libc_memalign (alignment, size);
    }

    ORVO_EXPORTED void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note (Call::alignedAlloc);
        return __libc_memalign (alignment, size);
    }

    ORVO_EXPORTED int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // Noted before the check, so a call refused for its alignment counts too.
        note (Call::alignedAlloc);
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        // A null result for zero bytes is not a failure. On ENOMEM the caller's pointer is left as
        // it was.
        if (p == nullptr && size != 0)
            return ENOMEM;
        *result = p;
        return 0;
    }

    ORVO_EXPORTED ssize_t write (int fd, const void* data, std::size_t n)
    {
        ORVO_NEXT (write);
        note (Call::write);
        return real (fd, data, n);
    }

    ORVO_EXPORTED ssize_t writev (int fd, const struct iovec* v, int count)
    {
        ORVO_NEXT (writev);
        note (Call::writev);
        return real (fd, v, count);
    }

    ORVO_EXPORTED ssize_t read (int fd, void* data, std::size_t n)
    {
        ORVO_NEXT (read);
        note (Call::read);
        return real (fd, data, n);
    }

    ORVO_EXPORTED ssize_t send (int fd, const void* data, std::size_t n, int flags)
    {
        ORVO_NEXT (send);
        note (Call::send);
        return real (fd, data, n, flags);
    }

    ORVO_EXPORTED ssize_t sendto (int fd, const void* data, std::size_t n, int flags, const struct sockaddr* to, socklen_t length)
    {
        ORVO_NEXT (sendto);
        note (Call::sendto);
        return real (fd, data, n, flags, to, length);
    }

    ORVO_EXPORTED ssize_t sendmsg (int fd, const struct msghdr* message, int flags)
    {
        ORVO_NEXT (sendmsg);
        note (Call::sendmsg);
        return real (fd, message, flags);
    }

    ORVO_EXPORTED int poll (struct pollfd* fds, nfds_t count, int timeout)
    {
        ORVO_NEXT (poll);
        note (Call::poll);
        return real (fds, count, timeout);
    }

    ORVO_EXPORTED int nanosleep (const struct timespec* duration, struct timespec* rest)
    {
        ORVO_NEXT (nanosleep);
        note (Call::nanosleep);
        return real (duration, rest);
    }

    ORVO_EXPORTED int clock_nanosleep (clockid_t clock, int flags, const struct timespec* t, struct timespec* rest)
    {
        ORVO_NEXT (clock_nanosleep);
        note (Call::clockNanosleep);
        return real (clock, flags, t, rest);
    }

    ORVO_EXPORTED int usleep (useconds_t microseconds)
    {
        ORVO_NEXT (usleep);
        note (Call::usleep);
        return real (microseconds);
    }

    ORVO_EXPORTED int sched_yield()
    {
        ORVO_NEXT (sched_yield);
        note (Call::schedYield);
        return real();
    }

    ORVO_EXPORTED int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        // Names the version because the older one uses pthread_cond_t differently. The wait,
        // signal and broadcast hooks must all use the same version, or a signal could miss its
        // waiter.
        ORVO_NEXT (pthread_cond_wait, "GLIBC_2.3.2");
        note (Call::condWait);
        return real (c, m);
    }

    ORVO_EXPORTED int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
    {
        ORVO_NEXT (pthread_cond_timedwait, "GLIBC_2.3.2");
        note (Call::condTimedWait);
        return real (c, m, t);
    }

    ORVO_EXPORTED int pthread_cond_signal (pthread_cond_t* c)
    {
        ORVO_NEXT (pthread_cond_signal, "GLIBC_2.3.2");
        note (Call::condSignal);
        return real (c);
    }

    ORVO_EXPORTED int pthread_cond_broadcast (pthread_cond_t* c)
    {
        ORVO_NEXT (pthread_cond_broadcast, "GLIBC_2.3.2");
        note (Call::condBroadcast);
        return real (c);
    }

    // A lock another thread holds makes this thread wait in the kernel.
    ORVO_EXPORTED int pthread_mutex_lock (pthread_mutex_t* m)
    {
        ORVO_NEXT (pthread_mutex_lock);
        // Only a counting thread tries the lock first. If that succeeds, the mutex is already held
        // and the hook must return without locking again; otherwise the call is noted as contended
        // and the real lock waits and supplies the result.
        if (counting)
        {
            if (pthread_mutex_trylock (m) == 0)
                return 0;
            note (Call::contendedMutexLock);
        }
        return real (m);
    }

} // extern "C"
