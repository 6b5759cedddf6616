// Every plug-in with each knob's target written directly to a value no knob can give (NaN,
// an infinity, a finite value far outside the range): nothing crashes, the output stays
// finite, and once the target holds its value again the plug-in sounds as a reference that
// never saw the value.
#include "support/AllPlugins.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;

// Uniform noise of peak 0.25, a quarter of a second; the same on every call.
Signal quarterOfNoise()
{
    auto [left, right] = lcgNoise (static_cast<std::size_t> (rate / 4), 7, 0.25f);
    return { std::move (left), std::move (right) };
}

double rmsDb (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double> (v) * static_cast<double> (v);
    return 10.0 * std::log10 (sum / static_cast<double> (x.size()) + 1e-30);
}

bool allFinite (const Signal& s)
{
    for (const auto* channel : { &s.left, &s.right })
        for (const float v : *channel)
            if (! std::isfinite (v))
                return false;
    return true;
}

template <typename P>
std::vector<Orvo::KnobSpec> knobsOf (const P& plugin)
{
    std::vector<Orvo::KnobSpec> knobs;
    for (const auto& g : plugin.knobGroups)
        knobs.insert (knobs.end(), g.knobs.begin(), g.knobs.end());
    knobs.insert (knobs.end(), plugin.gridKnobs.begin(), plugin.gridKnobs.end());
    knobs.insert (knobs.end(), plugin.rowKnobs.begin(), plugin.rowKnobs.end());
    return knobs;
}

// settleQuarters: the quarters the plug-in runs after the target is back before the output
// is compared, for its longest memory (the echo's lines of 2 s and their glides); toleranceDb:
// how far its level over a quarter may stand from the reference's.
template <typename P>
void expectEveryTargetRecovers (int settleQuarters, double toleranceDb = 0.5)
{
    ProcessorHarness<P> h, reference;
    h.prepare (rate);
    reference.prepare (rate);
    const auto in = quarterOfNoise();
    auto both = [&] (int quarters)
    {
        for (int k = 0; k < quarters; ++k)
        {
            h.run (in);
            reference.run (in);
        }
    };
    both (settleQuarters);

    constexpr float inf = std::numeric_limits<float>::infinity();
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f };
    for (std::size_t i = 0; i < knobsOf (h.plugin()).size(); ++i)
    {
        // The plug-in's update may rewrite the lists (a knob shown or hidden): read them anew.
        const auto knob = knobsOf (h.plugin())[i];
        if (knob.target == nullptr)
            continue;
        for (const float v : values)
        {
            SCOPED_TRACE (knob.name + " = " + std::to_string (v));
            const float held = *knob.target;
            *knob.target = v;
            h.plugin().update();
            const auto during = h.run (in);
            reference.run (in);
            EXPECT_TRUE (allFinite (during));

            *knob.target = held;
            h.plugin().update();
            both (settleQuarters);
            const auto out = h.run (in);
            const auto expected = reference.run (in);
            ASSERT_TRUE (allFinite (out));
            EXPECT_NEAR (rmsDb (out.left), rmsDb (expected.left), toleranceDb);
            EXPECT_NEAR (rmsDb (out.right), rmsDb (expected.right), toleranceDb);
        }
    }
}
} // namespace

TEST (ExtremeTargets, Amplet) { expectEveryTargetRecovers<Amplet> (2); }
TEST (ExtremeTargets, Cantoro) { expectEveryTargetRecovers<Cantoro> (4); }
// Once a modulation rate changed, the echo's oscillator runs at another phase than the
// reference's, and the level of its pitch-shifted repeats over a quarter differs by up to 1 dB.
TEST (ExtremeTargets, Ferrolo) { expectEveryTargetRecovers<Ferrolo> (12, 1.5); }
TEST (ExtremeTargets, Gaugra) { expectEveryTargetRecovers<Gaugra> (2); }
TEST (ExtremeTargets, Holdrin) { expectEveryTargetRecovers<Holdrin> (4); }
TEST (ExtremeTargets, Lispara) { expectEveryTargetRecovers<Lispara> (4); }
TEST (ExtremeTargets, Morphiq) { expectEveryTargetRecovers<Morphiq> (4); }
TEST (ExtremeTargets, Sibilo) { expectEveryTargetRecovers<Sibilo> (4); }
TEST (ExtremeTargets, Sievra) { expectEveryTargetRecovers<Sievra> (4); }
TEST (ExtremeTargets, Squamer) { expectEveryTargetRecovers<Squamer> (4); }
TEST (ExtremeTargets, Tonalis) { expectEveryTargetRecovers<Tonalis> (4); }
TEST (ExtremeTargets, Trisectra) { expectEveryTargetRecovers<Trisectra> (4); }
TEST (ExtremeTargets, Voltaro) { expectEveryTargetRecovers<Voltaro> (4); }
