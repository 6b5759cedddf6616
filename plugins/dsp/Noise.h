// KISS pseudo-random generator on 64-bit words, with one state for the whole deliverable.
#pragma once

#include <atomic>
#include <cstdint>

namespace Orvo
{

// The generator's four words; every operation is mod 2^64. Each word is read and written
// indivisibly (relaxed atomics), so instances drawing from the shared state on different
// threads at once cannot tear it; one instance drawing alone gets exactly the sequence.
struct KissState
{
    std::atomic<std::uint64_t> x; // linear congruential part
    std::atomic<std::uint64_t> y; // xorshift part
    std::atomic<std::uint64_t> z; // multiply-with-carry value
    std::atomic<std::uint64_t> c; // multiply-with-carry carry

    // The published seeds by default.
    constexpr KissState (std::uint64_t x0 = 123456789u, std::uint64_t y0 = 362436000u,
                         std::uint64_t z0 = 521288629u, std::uint64_t c0 = 7654321u)
        : x (x0),
          y (y0),
          z (z0),
          c (c0)
    {
    }

    // Advances one step and returns the new output word.
    std::uint64_t next()
    {
        constexpr auto relaxed = std::memory_order_relaxed;

        const std::uint64_t t = 698769069u * z.load (relaxed) + c.load (relaxed);
        c.store (t >> 32, relaxed);
        z.store (t, relaxed);

        const std::uint64_t xn = 69069u * x.load (relaxed) + 12345u;
        x.store (xn, relaxed);

        std::uint64_t yn = y.load (relaxed);
        yn ^= yn << 13;
        yn ^= yn >> 17;
        yn ^= yn << 5;
        y.store (yn, relaxed);

        return xn + yn + t;
    }

    // One step mapped to a uniform float in [-1, 1]; 1 itself only by rounding.
    float nextNoise()
    {
        const std::uint64_t u = next() + 0x8000000000000000u + 1u;
        const float f = static_cast<float> (u); // nearest, ties to even
        return (f * 0x1p-64f) * 2.0f - 1.0f;
    }
};

// Shared by every instance in the deliverable; set at load and never reseeded.
inline constinit KissState kissState {};

inline std::uint64_t KISS() { return kissState.next(); }
inline float kissNoise() { return kissState.nextNoise(); }

} // namespace Orvo
