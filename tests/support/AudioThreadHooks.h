// Counting what one thread asks of the heap and the system between begin and end: the test
// executable defines malloc and its family, and a few calls that enter the kernel or wait,
// so that a dlopen'd bundle's calls to them come here as well. The limits: a call made inside
// the C library itself (not through its exported symbol), an inlined system call, a futex
// reached through std::atomic waits, and a mutex that was free by the time it was locked go
// uncounted.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace OrvoTest::AudioThread
{

enum class Call : std::size_t
{
    malloc,
    calloc,
    realloc,
    alignedAlloc,
    free,
    write,
    writev,
    read,
    send,
    sendto,
    sendmsg,
    poll,
    nanosleep,
    clockNanosleep,
    usleep,
    schedYield,
    condWait,
    condTimedWait,
    condSignal,
    condBroadcast,
    contendedMutexLock,
    // Not counted among the allocations: the dynamic loader's, for a thread's first use of
    // a dlopen'd library's thread_local.
    threadLocalStorage,
    callCount
};

struct Counts
{
    std::array<long, static_cast<std::size_t> (Call::callCount)> calls {};

    long& operator[] (Call c) { return calls[static_cast<std::size_t> (c)]; }
    long operator[] (Call c) const { return calls[static_cast<std::size_t> (c)]; }
    long allocations() const { return (*this)[Call::malloc] + (*this)[Call::calloc] + (*this)[Call::realloc] + (*this)[Call::alignedAlloc]; }
    long frees() const { return (*this)[Call::free]; }
    long systemCalls() const; // every other call, a contended mutex included
    Counts& operator+= (const Counts& other);
    std::string describe() const; // the calls made, by name
};

// Starts counting on the calling thread from zero.
void begin();
// Stops counting on the calling thread and returns what it counted.
Counts end();

} // namespace OrvoTest::AudioThread
