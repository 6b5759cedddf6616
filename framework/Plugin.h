// The plug-in base: a stereo component that carries the plug-in's declarations, editor
// constants, meter slots and the values the processor and the editor exchange with it.
#pragma once

#include "../dsp/Component.h"
#include "../dsp/Lanes.h"
#include "../dsp/Sensors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace Orvo
{

// One knob: a float parameter. A log-scale knob's mid is set to the range's geometric mean.
struct KnobSpec
{
    float* target = nullptr;
    std::string name;
    std::string unit;           // suffix with its leading blank: " dB", " ms"
    float min = 0.0f;
    float max = 1.0f;
    float mid = 0.0f;           // skew mid-point; 0 means linear
    bool logScale = false;
    Relaxed<bool> visible = true;   // written by update, read by the editor's layout
    float defaultValue = 0.0f;  // copied from the target by applySpecs
};

struct KnobGroupSpec
{
    std::string name;
    std::vector<KnobSpec> knobs;
};

struct ToggleSpec
{
    bool* target = nullptr;
    std::string name;
    bool defaultValue = false;
};

struct ToggleSetSpec
{
    std::string name;
    std::vector<ToggleSpec> toggles;
};

// An option list or a radio set: a choice of one of the texts.
struct OptionsSpec
{
    int* target = nullptr;
    std::string name;
    std::vector<std::string> options;
    bool flag = false;          // an option list shown without its name label
    int defaultIndex = 0;
    int radioGroupId = 0;       // assigned by the editor the first time it builds a radio set
};

struct MeterSpec
{
    std::string name;
    float maxDb = 0.0f;
    float minDb = -36.0f;
    bool isGainReduction = false;
    bool hasScale = false;
    Relaxed<float> releaseSeconds = 0.25f;   // a plug-in's update may set these two
    Relaxed<float> peakHoldSeconds = 2.0f;
    bool rms = false;
};

// Editor constants; sizes are pixels at UI scale 1, colours 0xAARRGGBB.
struct UiSpec
{
    std::uint32_t foregroundColour = 0xffffffff;
    std::uint32_t backgroundColour = 0xff000000;
    float margin = 10.0f;
    int gridMaxRows = 3;
    int gridMaxColumns = 6;
    float fontHeight = 16.0f;
    float labelHeight = 20.0f;
    float optionRowHeight = 45.0f;
    float toggleHeight = 25.0f;
    float setColumnWidth = 125.0f;
    float knobWidth = 150.0f;
    float knobHeight = 200.0f;
    float rowKnobWidth = 75.0f;
    float knobRowHeight = 115.0f;
    float titleBarHeight = 22.0f;
    int meterSegments = 12;
    float meterWidth = 35.0f;
    float refreshRate = 50.0f;
    float groupWidth = 200.0f;
    float groupSecondColumnOffset = 40.0f;
    float groupColumnWidth = 100.0f;
    float groupKnobHeight = 130.0f;
    float groupMargin = 10.0f;
    int groupSplitCount = 4;
    bool showMeters = true;
    bool showTitleBar = true;
    bool showKnobRow = true;
};

constexpr std::size_t maxMeters = 8;

struct Plugin : ComponentBase<Stereo<float>>
{
    using RmsSensor = LongRmsSensorStereo<250, 192>;

    RmsSensor inputRms;
    RmsSensor outputRms;
    std::array<Relaxed<Stereo<float>>, maxMeters> meterValues {};
    UiSpec uiSpec;
    std::vector<KnobGroupSpec> knobGroups;
    std::vector<KnobSpec> gridKnobs;
    std::vector<KnobSpec> rowKnobs;
    std::vector<OptionsSpec> options;
    std::vector<ToggleSpec> toggles;
    std::vector<ToggleSetSpec> toggleSets;
    std::vector<OptionsSpec> radioSets;
    std::vector<MeterSpec> meters;
    float tempoBpm = 0.0f;
    float sideChainSample = 0.0f;
    Relaxed<bool> uiDirty = false;
    bool specsApplied = false;
    std::uint64_t latencySamples = 0;   // at the processing rate
    // The processing rate over the host's rate, set before each prepare: a lookahead line
    // keeps its real delay a whole multiple of it, so that the delay is whole base frames.
    std::uint64_t oversamplingFactor = 1;

    Plugin();
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;
    virtual ~Plugin() = default;

    virtual void tempoChanged() {}

    // Optional hooks, which the processor finds on the plug-in's own class at compile time; a
    // plug-in that offers one declares it again with its own value.
    // The longest latency its lookahead may take, in ms: the host's bypass delay is sized by it.
    static constexpr double maxLatencyMs = 0.0;
    // A block path for oversampling off: processFrames (left, right, sideChain, count)
    // processes count frames in place and sets sideChainSample from the side chain's samples
    // (null without a side chain) itself; without one, process runs frame by frame.
    static constexpr bool hasBlockPath = false;
    void processFrames (float*, float*, const float*, int) {}
    // Whether the block path leaves its output guarded (every sample finite) itself; the
    // processor guards it otherwise.
    static constexpr bool framesGuarded = false;

    // Last statement of every plug-in constructor: targets' values become the defaults.
    void applySpecs();

    // The name is a view, so an update on the audio thread never allocates for it.
    void setKnobVisible (std::string_view name, bool visible);
    void hideKnob (std::string_view name) { setKnobVisible (name, false); }
    void showKnob (std::string_view name) { setKnobVisible (name, true); }

    // Keeps in the audio thread's capture of slot index the most extreme frame offered since
    // the last publishMeters: the lowest gain for a gain-reduction meter, the highest level
    // otherwise. Called per frame up to eight times: always inlined.
    [[gnu::always_inline]] Stereo<float> captureMeter (std::size_t index, const Stereo<float>& x)
    {
        auto& c = meterCaptures[index];
        const float key = meterKey (meters[index].isGainReduction, x);
        if (key > c.key)
        {
            c.key = key;
            c.frame = x;
        }
        return x;
    }

    // captureMeter on each frame (left[k], right[k]) of a block, in order, for a plug-in that
    // processes whole blocks; four frames at a time.
    void captureMeter (std::size_t index, const float* left, const float* right, int count)
    {
        if (meters[index].isGainReduction)
            captureBlock<true> (meterCaptures[index], left, right, count);
        else
            captureBlock<false> (meterCaptures[index], left, right, count);
    }

    // In one pass over a block: captureMeter (before, ...) on each frame, each sample x
    // replaced by f (x), captureMeter (after, ...) on the results, which are then stored with
    // the output guard (a result not finite is stored as 0). f takes a float and a vector of
    // four floats alike, so it must be the same per-sample arithmetic for both.
    template <typename F>
    void captureMeters (std::size_t before, std::size_t after, float* left, float* right, int count, F f)
    {
        const bool grBefore = meters[before].isGainReduction, grAfter = meters[after].isGainReduction;
        auto& a = meterCaptures[before];
        auto& b = meterCaptures[after];
        if (grBefore)
            grAfter ? mapBlock<true, true> (a, b, left, right, count, f) : mapBlock<true, false> (a, b, left, right, count, f);
        else
            grAfter ? mapBlock<false, true> (a, b, left, right, count, f) : mapBlock<false, false> (a, b, left, right, count, f);
    }

    // Offers each slot's capture to the slot the editor reads, once per block, as if every
    // frame had been offered to it, and starts the captures afresh.
    void publishMeters()
    {
        for (std::size_t i = 0; i < meters.size() && i < maxMeters; ++i)
        {
            auto& c = meterCaptures[i];
            if (c.key > meterKey (meters[i].isGainReduction, meterValues[i].load()))
                meterValues[i].store (c.frame);
            c = {};
        }
    }

private:
    // The audio thread's own extreme per slot; key orders frames as the meter does.
    struct MeterCapture
    {
        float key = -std::numeric_limits<float>::infinity();
        Stereo<float> frame;
    };

    std::array<MeterCapture, maxMeters> meterCaptures {};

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
        void finish (MeterCapture& c, FrameAt frameAt) const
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
    static void captureBlock (MeterCapture& c, const float* left, const float* right, int count)
    {
        BlockExtreme<gainReduction> extreme;
        forEachFrame (
            count,
            [&] (int k, Int4 indices) { extreme.offer (loadLanes<Float4> (left + k), loadLanes<Float4> (right + k), indices); },
            [&] (int k) { extreme.offer ({ left[k], right[k] }, k); });
        extreme.finish (c, [&] (int k) { return Stereo<float> { left[k], right[k] }; });
    }

    // A part at a time, whose frames as they came are kept aside for the first capture; a
    // capture folded part by part ends as it would over the whole block.
    template <bool grBefore, bool grAfter, typename F>
    static void mapBlock (MeterCapture& cBefore, MeterCapture& cAfter, float* left, float* right, int count, F& f)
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
            const auto in = [&] (int k) { return Stereo<float> { inLeft[static_cast<std::size_t> (k)], inRight[static_cast<std::size_t> (k)] }; };
            before.finish (cBefore, in);
            after.finish (cAfter, [&] (int k) { return Stereo<float> { f (in (k).left), f (in (k).right) }; });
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
