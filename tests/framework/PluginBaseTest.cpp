/*
 * Checks the plug-in base class on its own, with no processor around it. The controls hold
 * pointers to plain fields, and applySpecs reads those fields to set the defaults. Metering works
 * in two stages: captureMeter keeps the most extreme frame of the running block, and publishMeters
 * then offers it to the slot of meterValues with the meter's index. A level meter keeps the
 * largest frame and a gain-reduction meter the smallest, so the latter's slot has to start at 1
 * rather than 0.
 */
#include "framework/Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
// The targets point into the object itself, so a copy would still refer to the fields of the first
// one. Two knobs share the name Release, one in the grid and one in the row, for the search by
// name. The constructor leaves applySpecs out, so that a test can look at the state before it.
struct Decl final : Orvo::Plugin
{
    float freq = 1000.0f, release = 50.0f, rowRelease = 80.0f;
    bool toggle = true;
    int radio = 2, option = 1;

    Decl()
    {
        gridKnobs.push_back ({ .target = &freq, .name = "Freq", .min = 20.0f, .max = 20000.0f, .logScale = true });
        gridKnobs.push_back ({ .target = nullptr, .name = "Untargeted", .min = 20.0f, .max = 20000.0f, .logScale = true, .defaultValue = 100.0f });
        gridKnobs.push_back ({ .target = &release, .name = "Release", .min = 1.0f, .max = 1000.0f });
        rowKnobs.push_back ({ .target = &rowRelease, .name = "Release", .min = 1.0f, .max = 1000.0f });
        toggles.push_back ({ .target = &toggle, .name = "On" });
        options.push_back ({ .target = &option, .name = "Mode", .options = { "a", "b" } });
        radioSets.push_back ({ .target = &radio, .name = "Band", .options = { "x", "y", "z" } });
    }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};
}

TEST (PluginBase, FreshPluginHasInAndOutMeters)
{
    Decl p;
    ASSERT_EQ (p.meters.size(), 2u);
    EXPECT_EQ (p.meters[0].name, "IN");
    EXPECT_FALSE (p.meters[0].hasScale);
    EXPECT_EQ (p.meters[1].name, "OUT");
    EXPECT_TRUE (p.meters[1].hasScale);
    for (const auto& m : p.meters)
    {
        EXPECT_EQ (m.maxDb, 0.0f);
        EXPECT_EQ (m.minDb, -36.0f);
        EXPECT_TRUE (m.rms);
        EXPECT_FALSE (m.isGainReduction);
        EXPECT_EQ (m.releaseSeconds, 0.25f);
        EXPECT_EQ (m.peakHoldSeconds, 2.0f);
    }
    EXPECT_FALSE (p.specsApplied);
    EXPECT_EQ (p.sampleRate, 1.0f);
    EXPECT_EQ (p.latencySamples, 0u);
}

TEST (PluginBase, ApplySpecsTakesDefaultsFromTargetsAndSetsLogMidPoints)
{
    Decl p;
    p.applySpecs();
    EXPECT_TRUE (p.specsApplied);
    EXPECT_EQ (p.gridKnobs[0].defaultValue, 1000.0f);
    // The middle of a logarithmic range is its geometric mean: sqrt (20 * 20000) = sqrt (400000) =
    // 632.456. The linear Release knob below keeps 0 instead.
    EXPECT_NEAR (p.gridKnobs[0].mid, 632.456f, 0.001f);
    EXPECT_NEAR (p.gridKnobs[1].mid, 632.456f, 0.001f) << "untargeted log knobs get the mid-point too";
    EXPECT_EQ (p.gridKnobs[1].defaultValue, 100.0f) << "and keep their declared default";
    EXPECT_EQ (p.gridKnobs[2].mid, 0.0f);
    EXPECT_TRUE (p.toggles[0].defaultValue);
    EXPECT_EQ (p.options[0].defaultIndex, 1);
    EXPECT_EQ (p.radioSets[0].defaultIndex, 2);
    EXPECT_EQ (p.freq, 1000.0f) << "targets are not changed";
}

TEST (PluginBase, SetKnobVisibleFindsGridKnobsFirstByExactName)
{
    Decl p;
    p.setKnobVisible ("Release", false);
    EXPECT_FALSE (p.gridKnobs[2].visible);
    EXPECT_TRUE (p.rowKnobs[0].visible) << "a grid knob of the same name shadows the row knob";
    EXPECT_TRUE (p.uiDirty.load());

    // Cleared by hand, so that the next check sees whether this one call raised it again.
    p.uiDirty = false;
    p.setKnobVisible ("Release ", true);
    EXPECT_FALSE (p.uiDirty.load()) << "a trailing blank matches nothing";
    EXPECT_FALSE (p.gridKnobs[2].visible);

    p.hideKnob ("Release");
    EXPECT_FALSE (p.uiDirty.load()) << "hiding a hidden knob changes nothing to lay out";
    p.showKnob ("Release");
    EXPECT_TRUE (p.gridKnobs[2].visible);
    EXPECT_TRUE (p.uiDirty.load());
}

TEST (PluginBase, CaptureMeterKeepsTheExtremeFrame)
{
    Decl p;
    // IN and OUT are there from construction, so this meter gets index 2.
    p.meters.push_back ({ .name = "GR", .isGainReduction = true });
    using S = Orvo::Stereo<float>;
    auto slot = [&] (size_t i)
    { return p.meterValues[i].load(); };

    // Frames compete whole, by the larger magnitude of their halves. { 0.3, 0.2 } loses to { -0.5,
    // 0.1 } although its right half is larger; { 0.1, -0.7 } wins with 0.7 and brings its smaller
    // left half along; { 0.7, 0 } only ties and is dropped.
    struct Step
    {
        S offered;
        S expected;
    };
    // level slot reset to (0, 0); one frame per block
    for (const auto& s : { Step { { -0.5f, 0.1f }, { -0.5f, 0.1f } }, Step { { 0.3f, 0.2f }, { -0.5f, 0.1f } },
                           Step { { 0.1f, -0.7f }, { 0.1f, -0.7f } }, Step { { 0.7f, 0.0f }, { 0.1f, -0.7f } } })
    {
        const auto r = p.captureMeter (0, s.offered);
        EXPECT_EQ (r.left, s.offered.left);
        EXPECT_EQ (r.right, s.offered.right);
        p.publishMeters();
        EXPECT_EQ (slot (0).left, s.expected.left);
        EXPECT_EQ (slot (0).right, s.expected.right);
    }

    // gain-reduction slot reset to (1, 1)
    p.meterValues[2] = S { 1.0f, 1.0f };
    // Here the smaller half decides and less is more extreme: 0.4 beats 0.5, so { 0.6, 0.4 }
    // replaces both halves, while 0.45 does not beat 0.4.
    for (const auto& s : { Step { { 0.5f, 0.8f }, { 0.5f, 0.8f } }, Step { { 0.6f, 0.4f }, { 0.6f, 0.4f } },
                           Step { { 0.9f, 0.45f }, { 0.6f, 0.4f } } })
    {
        p.captureMeter (2, s.offered);
        p.publishMeters();
        EXPECT_EQ (slot (2).left, s.expected.left);
        EXPECT_EQ (slot (2).right, s.expected.right);
    }

    // a comparison with a non-number is false
    p.captureMeter (0, { std::nanf (""), std::nanf ("") });
    p.publishMeters();
    EXPECT_EQ (slot (0).right, -0.7f);
}

// Frames offered within one block reach the slots only when the block is published, and
// leave there what offering them one by one to the slot would have left.
TEST (PluginBase, PublishedBlockLeavesWhatFrameByFrameCaptureWould)
{
    Decl p;
    p.meters.push_back ({ .name = "GR", .isGainReduction = true });
    using S = Orvo::Stereo<float>;
    struct Case
    {
        size_t slot;
        S start;
        std::vector<S> block;
        S expected;
    };
    const float nan = std::nanf ("");
    // For gain reduction too the magnitude counts: -0.5 in the fourth case ties with the 0.5
    // already held and loses, though it is the lower number. A frame with one non-number is out as
    // a whole, so the 0.3 beside it does not beat 0.2.
    const Case cases[] = {
        { 0, { 0.0f, 0.0f }, { { 0.2f, -0.4f }, { 0.4f, 0.1f }, { -0.3f, 0.1f } }, { 0.2f, -0.4f } }, // the first of equals
        { 0, { 0.9f, 0.0f }, { { 0.2f, -0.4f }, { 0.5f, 0.1f } }, { 0.9f, 0.0f } }, // nothing beats the slot
        { 0, { 0.0f, 0.0f }, { { nan, 0.3f }, { 0.1f, 0.2f } }, { 0.1f, 0.2f } }, // a non-number never wins
        { 2, { 1.0f, 1.0f }, { { 0.8f, 0.7f }, { 0.5f, 0.9f }, { 0.6f, -0.5f } }, { 0.5f, 0.9f } },
        { 2, { 0.3f, 0.4f }, { { 0.8f, 0.7f }, { 0.5f, 0.9f } }, { 0.3f, 0.4f } },
        { 2, { 1.0f, 1.0f }, {}, { 1.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        // One plug-in serves all cases, which works only because publishing leaves no frame of the
        // block behind.
        p.meterValues[c.slot] = c.start;
        for (const auto& x : c.block)
            p.captureMeter (c.slot, x);
        EXPECT_EQ (p.meterValues[c.slot].load().left, c.start.left) << "published only with the block";
        p.publishMeters();
        EXPECT_EQ (p.meterValues[c.slot].load().left, c.expected.left) << c.slot;
        EXPECT_EQ (p.meterValues[c.slot].load().right, c.expected.right) << c.slot;
        p.meterValues[c.slot] = c.start; // the editor's read and reset
        p.publishMeters();
        EXPECT_EQ (p.meterValues[c.slot].load().left, c.start.left) << "a published block is not offered twice";
    }
}

// A block offered at once leaves in the slot the very frame that offering its frames one by
// one leaves: ties go to the first, non-numbers and infinities never win a level's place.
TEST (PluginBase, BlockCaptureKeepsTheFrameThatFrameByFrameCaptureKeeps)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 0.0f, -0.0f, 0.25f, -0.25f, 0.5f, -0.5f, 0.125f, 1.0f, std::nanf (""), inf, -inf };
    std::uint32_t seed = 11;
    // A linear congruential generator with a fixed seed, so a failing trial comes back on the next
    // run. Its low bits repeat after short periods, hence the shift. The first draw gives
    // 1032213998, whose upper half 15750 leaves 9 modulo 11 and picks inf.
    auto pick = [&]
    {
        seed = seed * 1664525u + 1013904223u;
        return values[(seed >> 16) % std::size (values)];
    };

    // 509 is prime and 3, 5 and 13 are odd, so a capture that took frames in groups would have
    // some left over; with 0 the data pointers may be null and must not be read.
    for (const int count : { 0, 1, 3, 4, 5, 8, 13, 64, 509 })
        for (int trial = 0; trial < 20; ++trial)
        {
            std::vector<float> left (static_cast<size_t> (count)), right (left.size());
            for (size_t k = 0; k < left.size(); ++k)
            {
                left[k] = pick();
                right[k] = pick();
            }
            Decl byFrame, byBlock;
            for (auto* p : { &byFrame, &byBlock })
            {
                p->meters.push_back ({ .name = "GR", .isGainReduction = true });
                p->meterValues[2] = Orvo::Stereo<float> { 1.0f, 1.0f };
            }
            for (size_t slot : { 0u, 2u })
            {
                for (size_t k = 0; k < left.size(); ++k)
                    byFrame.captureMeter (slot, { left[k], right[k] });
                byBlock.captureMeter (slot, left.data(), right.data(), count);
            }
            byFrame.publishMeters();
            byBlock.publishMeters();
            for (size_t slot : { 0u, 2u })
            {
                const auto a = byFrame.meterValues[slot].load(), b = byBlock.meterValues[slot].load();
                // Compared as bytes, because == would take 0 and -0 for equal and a non-number for
                // different from itself.
                ASSERT_EQ (std::memcmp (&a, &b, sizeof a), 0) << count << " frames, trial " << trial << ", slot " << slot;
            }
        }
}
