// The plug-in base: a stereo component that carries the plug-in's declarations, editor
// constants, meter slots, the values the processor and the editor exchange with it, and the
// optional hooks a plug-in may offer the processor.
#pragma once

#include "../dsp/Component.h"
#include "../dsp/Sensors.h"
#include "Declarations.h"
#include "MeterCapture.h"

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
    std::uint64_t latencySamples = 0; // at the processing rate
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
        meterCapture.offer (index, meters[index].isGainReduction, x);
        return x;
    }

    // captureMeter on each frame (left[k], right[k]) of a block, in order, for a plug-in that
    // processes whole blocks.
    void captureMeter (std::size_t index, const float* left, const float* right, int count)
    {
        meterCapture.offerBlock (index, meters[index].isGainReduction, left, right, count);
    }

    // A block's samples x replaced by f (x) in place, stored with the output guard (a result
    // not finite is stored as 0), in the same pass captureMeter (before, ...) on the frames as
    // they came and captureMeter (after, ...) on the results. f takes a float and a vector of
    // four floats alike, so it must be the same per-sample arithmetic for both.
    template <typename F>
    void mapCapturingMeters (std::size_t before, std::size_t after, float* left, float* right, int count, F f)
    {
        meterCapture.mapBlock (before, meters[before].isGainReduction, after, meters[after].isGainReduction, left, right, count, f);
    }

    // Offers each slot's capture to the slot the editor reads, once per block, as if every
    // frame had been offered to it, and starts the captures afresh.
    void publishMeters() { meterCapture.publish (meters, meterValues); }

    // Every slot the editor reads at rest and the captures afresh, as if no audio had run.
    void restMeters()
    {
        meterCapture.discard();
        for (std::size_t i = 0; i < meters.size() && i < maxMeters; ++i)
            meterValues[i] = meters[i].atRest();
    }

private:
    MeterCapture meterCapture;
};

} // namespace Orvo
