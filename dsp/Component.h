// Frames, the component base and frame arithmetic shared by every DSP component.
#pragma once

#include "Lanes.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Orvo
{

template <typename T>
struct Mono
{
    T value {};
};

template <typename T>
struct Stereo
{
    T left {};
    T right {};
};

// Base of every component: process one frame, recompute coefficients, take a rate.
// No virtual destructor: components are value members and never deleted through a base.
template <typename T>
struct ComponentBase
{
    using Frame = T;
    using FrameArg = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;

    float sampleRate = 1.0f;

    virtual T process (FrameArg x) = 0;
    virtual void update() {}
    virtual void prepare (float rate)
    {
        sampleRate = rate;
        update();
    }

protected:
    ComponentBase() = default;
    ComponentBase (const ComponentBase&) = default;
    ComponentBase& operator= (const ComponentBase&) = default;
    ~ComponentBase() = default;
};

// A stereo component made of two independent mono halves. Derived classes add shared
// parameters after the halves and copy them into both in their own update().
template <typename T, typename M>
struct StereoComponent : ComponentBase<Stereo<T>>
{
    M left;
    M right;

    Stereo<T> process (const Stereo<T>& x) override { return { processHalf (left, x.left), processHalf (right, x.right) }; }

    void update() override
    {
        left.update();
        right.update();
    }

    // The stereo object's own sampleRate stays untouched; only the halves hold the rate.
    void prepare (float rate) override
    {
        left.prepare (rate);
        right.prepare (rate);
        this->update();
    }

private:
    // Halves process plain values or Mono frames.
    static T processHalf (M& half, T v)
    {
        if constexpr (std::is_same_v<typename M::Frame, Mono<T>>)
            return half.process (Mono<T> { v }).value;
        else
            return half.process (v);
    }
};

// ---- frame arithmetic, channel by channel in single precision ----
inline Stereo<float> operator* (const Stereo<float>& a, const Stereo<float>& b) { return { a.left * b.left, a.right * b.right }; }
inline Stereo<float> operator/ (const Stereo<float>& a, const Stereo<float>& b) { return { a.left / b.left, a.right / b.right }; }
inline Stereo<float> operator+ (const Stereo<float>& a, const Stereo<float>& b) { return { a.left + b.left, a.right + b.right }; }
inline Stereo<float> operator- (const Stereo<float>& a, const Stereo<float>& b) { return { a.left - b.left, a.right - b.right }; }
inline Stereo<float> operator* (const Stereo<float>& a, const float& s) { return { a.left * s, a.right * s }; }
inline Stereo<float> operator* (const float& s, const Stereo<float>& a) { return { s * a.left, s * a.right }; }
inline Stereo<float> operator/ (const Stereo<float>& a, const float& s) { return { a.left / s, a.right / s }; }
inline Stereo<float> operator+ (const Stereo<float>& a, const float& s) { return { a.left + s, a.right + s }; }
inline Stereo<float> operator- (const Stereo<float>& a, const float& s) { return { a.left - s, a.right - s }; }

inline Stereo<float> operator* (const Stereo<float>& a, const std::uint64_t& n)
{
    const auto s = static_cast<float> (n);
    return { a.left * s, a.right * s };
}

inline Stereo<float> operator+ (const Stereo<float>& a, const int& n)
{
    const auto s = static_cast<float> (n);
    return { a.left + s, a.right + s };
}

inline Stereo<float> operator- (const Stereo<float>& a, const int& n)
{
    const auto s = static_cast<float> (n);
    return { a.left - s, a.right - s };
}

// A value one thread writes whole while another reads it: indivisible, no ordering.
template <typename T>
struct Relaxed
{
    Relaxed() = default;
    Relaxed (T v) : value (v) {}
    Relaxed (const Relaxed& other) : value (other.load()) {}
    Relaxed& operator= (const Relaxed& other)
    {
        store (other.load());
        return *this;
    }
    Relaxed& operator= (T v)
    {
        store (v);
        return *this;
    }
    operator T() const { return load(); }

    T load() const { return value.load (std::memory_order_relaxed); }
    void store (T v) { value.store (v, std::memory_order_relaxed); }
    T exchange (T v) { return value.exchange (v, std::memory_order_relaxed); }

private:
    std::atomic<T> value {};
};

// ---- the guard: a value that is not finite (inf or NaN) replaced by value, in place ----
// A compare of the magnitude and a select, not a branch, so loops of it run in vectors.
inline void sanitize (float& x, float value)
{
    x = std::fabs (x) <= std::numeric_limits<float>::max() ? x : value;
}

inline void sanitize (Stereo<float>& frame, float value)
{
    sanitize (frame.left, value);
    sanitize (frame.right, value);
}

// Per lane, in masks: for a value of 0 (the output guard) it folds to one and, where a vector
// select costs more.
inline void sanitize (Float4& lanes, float value)
{
    const Int4 finite = (Float4) ((Int4) lanes & 0x7fffffff) <= std::numeric_limits<float>::max();
    const Int4 replacement = (Int4) (Float4 {} + value);
    lanes = (Float4) (((Int4) lanes & finite) | (replacement & ~finite));
}

// Over a channel of count samples.
inline void sanitize (float* x, int count, float value)
{
    for (int k = 0; k < count; ++k)
        sanitize (x[k], value);
}

// v within lo ... hi, a NaN as lo: bounds a time, length or count in floating point before it
// is converted to an integer, which is undefined for a NaN or a value beyond the integer.
template <typename F>
constexpr F clampOrLow (F v, F lo, F hi)
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

// Whether a value of a filter's double memory is one its float output can carry; beyond that
// (a non-finite input, or a design gone unstable) the memory goes back to rest.
inline bool withinFloatRange (double v)
{
    return std::fabs (v) <= static_cast<double> (std::numeric_limits<float>::max());
}

} // namespace Orvo
