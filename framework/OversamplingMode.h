// The one encoding of oversampling: the mode (1 off, 2, 3, 4 for 2x, 4x, 8x), from the
// "Oversampling" choice's index (0 "disable" to 3 "FIR 8X HQ"), and its factor.
#pragma once

#include <cmath>
#include <cstdint>

namespace Orvo
{

constexpr int oversamplingModeOfChoice (float index)
{
    if (! (index >= 0.5f)) // NaN, the first choice and below
        return 1;
    return index >= 2.5f ? 4 : index >= 1.5f ? 3
                                             : 2;
}

constexpr std::uint64_t oversamplingFactorOf (int mode)
{
    return mode == 2 ? 2 : mode == 3 ? 4
                       : mode == 4   ? 8
                                     : 1;
}

} // namespace Orvo
