// Vector lane types: a few values side by side that the compiler maps onto one register
// (SSE on x86-64, or whatever the target offers), with arithmetic per lane, comparisons that
// give a mask of all ones or all zeros per lane, and element access by index.
#pragma once

#include <cstdint>
#include <cstring>

namespace Orvo
{

using Float2 = float __attribute__ ((vector_size (8)));
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16))); // a mask or an index per Float4 lane
using Double2 = double __attribute__ ((vector_size (16)));

// Lanes from memory and back, at any alignment.
template <typename Lanes, typename T>
inline Lanes loadLanes (const T* from)
{
    Lanes v;
    std::memcpy (&v, from, sizeof v);
    return v;
}

template <typename Lanes, typename T>
inline void storeLanes (T* to, const Lanes& v)
{
    std::memcpy (static_cast<void*> (to), &v, sizeof v);
}

} // namespace Orvo
