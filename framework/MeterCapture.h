// The audio thread's meter captures and their publication to the editor's meter slots.
#pragma once

#include "../dsp/Component.h"
#include "../dsp/Lanes.h"
#include "Declarations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Orvo
{

// The audio thread's meter captures: per meter slot, the most extreme frame offered since the
// last publish (the lowest gain for a gain-reduction meter, the highest level otherwise), and
// their publication, once per block, into the slots the editor reads.
class MeterCapture
{
public:
    // Frame x offered to slot index; called per frame up to eight times: always inlined.
    [[gnu::always_inline]] void offer (std::size_t index, bool gainReduction, const Stereo<float>& x)
    {
        auto& c = captures[index];
        const float key = meterKey (gainReduction, x);
        if (key > c.key)
        {
            c.key = key;
            c.frame = x;
        }
    }

    // offer on each frame (left[k], right[k]) of a block, in order; four frames at a time.
    void offerBlock (std::size_t index, bool gainReduction, const float* left, const float* right, int count)
    {
        if (gainReduction)
            captureBlock<true> (captures[index], left, right, count);
        else
            captureBlock<false> (captures[index], left, right, count);
    }

    // In one pass over a block: each frame offered to slot before, each sample x replaced by
    // f (x), each result offered to slot after and stored with the output guard (a result not
    // finite is stored as 0). f takes a float and a vector of four floats alike, so it must be
    // the same per-sample arithmetic for both.
    template <typename F>
    void mapBlock (std::size_t before, bool grBefore, std::size_t after, bool grAfter, float* left, float* right, int count, F f)
    {
        auto& a = captures[before];
        auto& b = captures[after];
        if (grBefore)
            grAfter ? mapBlockOf<true, true> (a, b, left, right, count, f) : mapBlockOf<true, false> (a, b, left, right, count, f);
        else
            grAfter ? mapBlockOf<false, true> (a, b, left, right, count, f) : mapBlockOf<false, false> (a, b, left, right, count, f);
    }

    // Offers each slot's capture to the slot the editor reads, as if every frame had been
    // offered to it, and starts the captures afresh.
    void publish (const std::vector<MeterSpec>& meters, std::array<Relaxed<Stereo<float>>, maxMeters>& slots)
    {
        for (std::size_t i = 0; i < meters.size() && i < maxMeters; ++i)
        {
            auto& c = captures[i];
            if (c.key > meterKey (meters[i].isGainReduction, slots[i].load()))
                slots[i].store (c.frame);
            c = {};
        }
    }

    // Starts the captures afresh without publishing them.
    void discard() { captures.fill ({}); }

private:
    // The audio thread's own extreme per slot; key orders frames as the meter does.
    struct Capture
    {
        float key = -std::numeric_limits<float>::infinity();
        Stereo<float> frame;
    };

    std::array<Capture, maxMeters> captures {};

    // The first frame with the largest key among those offered in order, four lanes at a time
    // and then one by one: each lane keeps its own largest key and where it first came, the
    // frames one by one theirs; finish merges them into the capture.
    template <bool gainReduction>
    struct BlockExtreme
    {
        static constexpr float inf = std::numeric_limits<float>::infinity();
        Float4 best { -inf, -inf, -inf, -inf };
        Int4 at { -1, -1, -1, -1 };
        float tailKey = -inf;
        int tailAt = -1;

        void offer (Float4 l, Float4 r, Int4 indices)
        {
            const Float4 a = (Float4) ((Int4) l & 0x7fffffff);
            const Float4 b = (Float4) ((Int4) r & 0x7fffffff);
            const Float4 key = gainReduction ? -(b < a ? b : a) : (a < b ? b : a);
            const Int4 better = key > best;
            best = better ? key : best;
            at = better ? indices : at;
        }

        // Frame k, after all the lanes' frames.
        void offer (const Stereo<float>& x, int k)
        {
            const float key = meterKey (gainReduction, x);
            if (key > tailKey)
            {
                tailKey = key;
                tailAt = k;
            }
        }

        // frameAt (k) is frame k as offered.
        template <typename FrameAt>
        void finish (Capture& c, FrameAt frameAt) const
        {
            float key = -inf;
            int first = -1;
            for (int lane = 0; lane < 4; ++lane)
                if (at[lane] >= 0 && (best[lane] > key || (best[lane] == key && at[lane] < first)))
                {
                    key = best[lane];
                    first = at[lane];
                }
            if (tailKey > key)
            {
                key = tailKey;
                first = tailAt;
            }
            if (first >= 0 && key > c.key)
            {
                c.key = key;
                c.frame = frameAt (first);
            }
        }
    };

    // four (k, indices) on frames k .. k + 3 while four are left, then one (k) on each frame.
    template <typename Four, typename One>
    static void forEachFrame (int count, Four four, One one)
    {
        Int4 indices { 0, 1, 2, 3 };
        int k = 0;
        for (; k + 4 <= count; k += 4, indices += 4)
            four (k, indices);
        for (; k < count; ++k)
            one (k);
    }

    template <bool gainReduction>
    static void captureBlock (Capture& c, const float* left, const float* right, int count)
    {
        BlockExtreme<gainReduction> extreme;
        forEachFrame (
            count,
            [&] (int k, Int4 indices)
            { extreme.offer (loadLanes<Float4> (left + k), loadLanes<Float4> (right + k), indices); },
            [&] (int k)
            { extreme.offer ({ left[k], right[k] }, k); });
        extreme.finish (c, [&] (int k)
                        { return Stereo<float> { left[k], right[k] }; });
    }

    // A part at a time, whose frames as they came are kept aside for the first capture; a
    // capture folded part by part ends as it would over the whole block.
    template <bool grBefore, bool grAfter, typename F>
    static void mapBlockOf (Capture& cBefore, Capture& cAfter, float* left, float* right, int count, F& f)
    {
        constexpr int part = 256;
        std::array<float, part> inLeft, inRight;
        for (int start = 0; start < count; start += part)
        {
            const int n = std::min (part, count - start);
            float* l = left + start;
            float* r = right + start;
            BlockExtreme<grBefore> before;
            BlockExtreme<grAfter> after;
            forEachFrame (
                n,
                [&] (int k, Int4 indices)
                {
                    const Float4 xl = loadLanes<Float4> (l + k), xr = loadLanes<Float4> (r + k);
                    storeLanes (inLeft.data() + k, xl);
                    storeLanes (inRight.data() + k, xr);
                    before.offer (xl, xr, indices);
                    Float4 yl = f (xl), yr = f (xr);
                    after.offer (yl, yr, indices);
                    sanitize (yl, 0.0f);
                    sanitize (yr, 0.0f);
                    storeLanes (l + k, yl);
                    storeLanes (r + k, yr);
                },
                [&] (int k)
                {
                    const Stereo<float> x { l[k], r[k] };
                    inLeft[static_cast<std::size_t> (k)] = x.left;
                    inRight[static_cast<std::size_t> (k)] = x.right;
                    before.offer (x, k);
                    Stereo<float> y { f (x.left), f (x.right) };
                    after.offer (y, k);
                    sanitize (y, 0.0f);
                    l[k] = y.left;
                    r[k] = y.right;
                });
            const auto in = [&] (int k)
            { return Stereo<float> { inLeft[static_cast<std::size_t> (k)], inRight[static_cast<std::size_t> (k)] }; };
            before.finish (cBefore, in);
            after.finish (cAfter, [&] (int k)
                          { return Stereo<float> { f (in (k).left), f (in (k).right) }; });
        }
    }

    // Larger is more extreme: the larger magnitude of a level, the smaller magnitude of a gain
    // negated. A comparison with a non-number is false, as it is for the magnitudes themselves.
    static float meterKey (bool gainReduction, const Stereo<float>& x)
    {
        return gainReduction ? -std::min (std::fabs (x.left), std::fabs (x.right))
                             : std::max (std::fabs (x.left), std::fabs (x.right));
    }
};

} // namespace Orvo
