/*
 * Checks the Sievra filter plug-in against gains worked out here in long double, against exact
 * pass-through, and against itself along two processing paths. Expected gains come from
 * filterGain, built from firstOrderGain and sectionGain; measured gains come from measureGain,
 * which plays a sine through a harness and fits the output. Host settings go in with set or
 * setOrder and are brought into the plug-in's fields and sections by applyParameters before those
 * are read, while a field written directly is followed by update(). Cascade sections 0 and 1 serve
 * the high-pass and 2 and 3 the low-pass, with separate one-pole stages for the first and third
 * orders.
 */
#include "plugins/Sievra/Sievra.h"
#include "support/DesignJumps.h"
#include "support/ParameterTable.h"
#include "support/PluginFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/Response.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
using Real = long double;
constexpr double rate = 48000.0;
constexpr Real pi = 3.141592653589793238462643383279502884L;

using Harness = ProcessorHarness<Sievra>;

std::unique_ptr<Harness> makeHarness() { return preparedHarness<Sievra> (rate); }

// "HPF Order" / "LPF Order": 0 first ... 3 fourth, one switch on.
void setOrder (Harness& h, const std::string& filter, int order)
{
    // The position in this list is the order index used throughout the tests, so order 2 turns on
    // "third". All four switches are written, the other three to 0, so no earlier choice stays on
    // beside the new one.
    const char* texts[] = { "first", "second", "third", "fourth" };
    for (int i = 0; i < 4; ++i)
        h.set ("rb:" + filter + "_Order:" + texts[i], i == order ? 1.0f : 0.0f);
}

// The same as host settings for a design jump, with a frequency.
Settings orderSettings (const std::string& filter, int order, float freqHz)
{
    // Static because the settings below are built from c_str() pointers: the strings are built
    // once and never changed, so those pointers stay valid for the rest of the program, long after
    // this call returns.
    static const std::vector<std::string> ids = []
    {
        std::vector<std::string> all;
        for (const char* f : { "HPF", "LPF" })
            for (const char* t : { "first", "second", "third", "fourth" })
                all.push_back (std::string ("rb:") + f + "_Order:" + t);
        return all;
    }();
    // The ids lie in two groups of four, high-pass first. For "LPF" and order 1, first is 4 and
    // the switch turned on is ids[5], "rb:LPF_Order:second".
    const size_t first = filter == "HPF" ? 0 : 4;
    Settings s;
    for (size_t i = 0; i < 4; ++i)
        s.push_back ({ ids[first + i].c_str(), static_cast<int> (i) == order ? 1.0f : 0.0f });
    s.push_back ({ filter == "HPF" ? "HPF" : "LPF", freqHz });
    return s;
}

// Cookbook high-pass (type 4) or low-pass (5) magnitude, design frequency held below 0.49 fs.
Real sectionGain (int type, Real f0, Real q, Real f)
{
    // At 48 kHz the cap is 23520 Hz, above the 20 kHz top of the frequency knobs, so it does not
    // act on the corners used in these tests. It keeps w0 below pi, where the sine in alpha would
    // reach zero.
    const Real w0 = 2 * pi * std::min<Real> (f0, 0.49L * rate) / rate;
    const Real c = std::cos (w0), alpha = std::sin (w0) / (2 * q);
    return std::abs (biquadResponse (cookbookSection<Real> (type == 4 ? 4 : 5, 1, c, alpha, 0), f, rate));
}

// Backward-difference one-pole stages: the high-pass, and the low-pass fed with the average
// of two inputs.
Real firstOrderGain (bool highPass, Real fc, Real f)
{
    // The corner enters as a plain angle per frame, without tangent prewarping, so the gain at fc
    // is not exactly -3.01 dB. For the high-pass with fc = f = 1000, w is 0.1309, a is 0.8843 and
    // the gain comes out near 0.685 instead of 0.707.
    const Real w = 2 * pi * fc / rate;
    const std::complex<Real> z1 = std::polar (1.0L, -2 * pi * f / rate);
    if (highPass)
    {
        const Real a = 1 / (w + 1);
        return std::abs (a * (1.0L - z1) / (1.0L - a * z1));
    }
    // The recursion keeps 1 - a of the last output. At 0 Hz z1 is 1 and the gain is (a / 2) * 2 /
    // a = 1; at half the rate z1 is -1 and the numerator vanishes.
    const Real a = w / (w + 1);
    return std::abs ((a / 2) * (1.0L + z1) / (1.0L - (1 - a) * z1));
}

// The response of one filter of the given order and knob Q, from the shapes of the orders:
// first = one-pole; second = one section of Q q; third = one-pole and a section of Q q/0.707;
// fourth = sections of Q (q/0.707) x 0.5411961 and x 1.306563.
Real filterGain (bool highPass, int order, Real fc, Real q, Real f)
{
    const int type = highPass ? 4 : 5;
    // Dividing by the float 0.707f, not the decimal 0.707, makes a knob value of 0.707f give
    // exactly 1. For q = 1.3, r is about 1.8388 and the fourth order's sections get Q 0.9951 and
    // 2.4024.
    const Real r = q / static_cast<Real> (0.707f);
    switch (order)
    {
        case 0: return firstOrderGain (highPass, fc, f);
        case 1: return sectionGain (type, fc, q, f);
        case 2: return firstOrderGain (highPass, fc, f) * sectionGain (type, fc, r, f);
        default: return sectionGain (type, fc, r * 0.5411961L, f) * sectionGain (type, fc, r * 1.306563L, f);
    }
}

// Steady-state gain of the left channel at f, fitted as A sin + B cos after a settling
// time; the right channel carries the negated sine and must give the negated output.
double measureGain (Harness& h, double f, int settle = 12000)
{
    // The input sine has amplitude 1, so the fitted output amplitude is the gain itself. The same
    // step w generates the sine and fits it; the two must not be computed separately.
    const double w = sineFitStep (rate, f);
    const int length = sineFitLength (rate, f);
    const auto total = static_cast<size_t> (settle + length);
    Signal in { std::vector<float> (total), std::vector<float> (total) };
    for (size_t n = 0; n < total; ++n)
    {
        in.left[n] = static_cast<float> (std::sin (w * static_cast<double> (n)));
        in.right[n] = -in.left[n];
    }
    const auto out = h.run (in);
    // The channel comparison sits inside the sample reader, so it covers just the frames the fit
    // asks for. It is exact: negated input has to give negated output to the bit.
    auto left = [&] (long n)
    {
        const auto i = static_cast<size_t> (n);
        EXPECT_EQ (out.right[i], -out.left[i]);
        return static_cast<double> (out.left[i]);
    };
    return fittedSineAmplitude (left, w, settle, static_cast<long> (total));
}

// Looks a knob up by its displayed name, which has a space where the parameter id has an
// underscore: "Q HPF" against "Q_HPF". An unknown name records a failure, because the returned
// false alone would let an EXPECT_FALSE pass on a misspelled name.
bool visible (Sievra& p, const std::string& name)
{
    for (const auto& k : p.gridKnobs)
        if (k.name == name)
            return k.visible;
    ADD_FAILURE() << "no knob " << name;
    return false;
}
} // namespace

TEST (Sievra, DeclaresItsParametersInOrder)
{
    // The rows below hold pointers into this harness's plug-in, so it has to outlive the table
    // check. The four switches of one order set all point at the same integer field, and the
    // expected order is own knobs and toggles, then the framework's rows, then the switches.
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName(), "Sievra");
    EXPECT_EQ (h.processor->valueTreeState.state.getType().toString(), "Sievra");
    const std::vector<ParameterRow> own {
        knob ("HPF", " Hz", 20, 20000, 20, &p.hpfFreqHz, 2000),
        knob ("Q_HPF", "", 0.1f, 2, 0.707f, &p.hpfQ),
        knob ("LPF", " Hz", 20, 20000, 20000, &p.lpfFreqHz, 2000),
        knob ("Q_LPF", "", 0.1f, 2, 0.707f, &p.lpfQ),
        toggle ("HPF_on", true, &p.hpfOn),
        toggle ("LPF_on", true, &p.lpfOn),
    };
    const std::vector<ParameterRow> switches {
        toggle ("rb:HPF_Order:first", true, &p.hpfOrder),
        toggle ("rb:HPF_Order:second", false, &p.hpfOrder),
        toggle ("rb:HPF_Order:third", false, &p.hpfOrder),
        toggle ("rb:HPF_Order:fourth", false, &p.hpfOrder),
        toggle ("rb:LPF_Order:first", true, &p.lpfOrder),
        toggle ("rb:LPF_Order:second", false, &p.lpfOrder),
        toggle ("rb:LPF_Order:third", false, &p.lpfOrder),
        toggle ("rb:LPF_Order:fourth", false, &p.lpfOrder),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows(), switches }));
}

TEST (Sievra, KnobsSetsTogglesAndMeters)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (p.gridKnobs.size(), 4u) << "every knob in the grid";
    EXPECT_FALSE (p.radioSets[0].flag);
    const MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true } };
    expectMeters (p.meters, meters);
    EXPECT_EQ (p.latencySamples, 0u);
}

TEST (Sievra, ResponseOfEveryOrderFollowsItsShape)
{
    // Each order of each filter alone, at 1 kHz and a Q of 1.3, measured an octave and two
    // below and above the corner and at it.
    for (const bool highPass : { true, false })
        for (int order = 0; order < 4; ++order)
        {
            // A new harness for each order and filter, so no filter state or setting carries over
            // from the previous case. The other filter is switched off because even its default
            // first order would colour the measured gain.
            auto h = makeHarness();
            h->set (highPass ? "LPF_on" : "HPF_on", 0.0f);
            h->set (highPass ? "HPF" : "LPF", 1000.0f);
            h->set (highPass ? "Q_HPF" : "Q_LPF", 1.3f);
            setOrder (*h, highPass ? "HPF" : "LPF", order);
            applyParameters (*h);
            // The expected gain uses the Q the plug-in actually holds, so rounding on the way from
            // the host parameter does not count as a filter error.
            const float q = highPass ? h->plugin().hpfQ : h->plugin().lpfQ;
            ASSERT_FLOAT_EQ (q, 1.3f);
            for (const double f : { 250.0, 500.0, 1000.0, 2000.0, 4000.0 })
            {
                const double expected = static_cast<double> (filterGain (highPass, order, 1000, q, f));
                // The tolerance is relative with a small floor. A fourth-order high-pass at 250 Hz
                // passes roughly (1/4)^4 = 0.004, where the relative part is only about 8e-8 and
                // the 1e-6 floor decides.
                EXPECT_NEAR (measureGain (*h, f), expected, 2e-5 * expected + 1e-6) << highPass << " " << order << " " << f;
            }
        }
}

TEST (Sievra, ButterworthAtTheDefaultQ)
{
    // Written as the editor writes a knob: the target, then update. The even orders are
    // -3.01 dB at the corner (the cookbook sections' gain there is their Q); every order
    // falls 6 dB per octave and order far below the corner.
    for (int order = 0; order < 4; ++order)
    {
        auto h = makeHarness();
        h->set ("LPF_on", 0.0f);
        h->set ("HPF", 4000.0f);
        setOrder (*h, "HPF", order);
        applyParameters (*h);
        auto& p = h->plugin();
        // Written straight to the field so that Q is exactly 0.707f; update() must follow, since
        // it is what carries the new value into the sections.
        p.hpfQ = 0.707f;
        p.update();
        const int settle = 20000;
        // The first and third orders are left out because their one-pole does not pass exactly
        // -3.01 dB at its corner. The second order's gain there is 0.707, or -3.0116 dB, hence the
        // wider 0.005; the fourth's is 0.5411961 x 1.306563 = 0.70711, which meets the tighter
        // bound.
        if (order == 1 || order == 3)
        {
            EXPECT_NEAR (db (measureGain (*h, 4000, settle)), -3.0103, order == 1 ? 0.005 : 0.0001) << order;
        }
        // Both frequencies lie more than four octaves below the 4 kHz corner, where the curve is
        // nearly straight. At 100 Hz the fourth order leaves only about (1/40)^4 = 3.9e-7, some
        // -128 dB, so any remaining start-up transient would spoil the slope. The allowed error
        // grows with the number of 6 dB steps.
        const double slope = db (measureGain (*h, 200, settle)) - db (measureGain (*h, 100, settle));
        EXPECT_NEAR (slope, 6.0206 * (order + 1), 0.05 * (order + 1)) << order;
    }
    // The third order's section has Q 1 and the fourth order's sections the Butterworth pair.
    auto h = makeHarness();
    setOrder (*h, "HPF", 2);
    setOrder (*h, "LPF", 3);
    applyParameters (*h);
    auto& p = h->plugin();
    p.hpfQ = 0.707f;
    p.lpfQ = 0.707f;
    p.update();
    // Compared exactly, because 0.707f divided by itself is exactly 1; the fourth order's values
    // are products and get a float tolerance. Section 1 is off, since the third order takes one
    // section beside its one-pole.
    EXPECT_EQ (p.cascade.sections[0].q, 1.0f);
    EXPECT_EQ (p.cascade.sections[1].type, Orvo::Biquad::Off);
    EXPECT_FLOAT_EQ (p.cascade.sections[2].q, 0.5411961f);
    EXPECT_FLOAT_EQ (p.cascade.sections[3].q, 1.306563f);
}

TEST (Sievra, SectionsForEachOrderAndQ)
{
    // One row per order and Q of the high-pass. Type 4 is a high-pass section and 8 one that is
    // off; q0 and q1 are compared only where the matching type is not 8, so their zeros in the
    // other rows carry no expectation.
    struct Case
    {
        int order;
        float q;
        int type0, type1;
        float q0, q1;
        bool qShown;
    };
    const Case cases[] = {
        { 0, 2.0f, 8, 8, 0, 0, false },
        { 1, 2.0f, 4, 8, 2.0f, 0, true },
        { 2, 2.0f, 4, 8, 2.0f / 0.707f, 0, true },
        { 3, 2.0f, 4, 4, 1.5309649f, 3.6960764f, true }, // (2 / 0.707) x 0.5411961 and x 1.306563
        { 3, 0.5f, 4, 4, 0.3827412f, 0.9240191f, true },
    };
    for (const auto& c : cases)
    {
        auto h = makeHarness();
        h->set ("Q_HPF", c.q);
        h->set ("HPF", 150.0f);
        setOrder (*h, "HPF", c.order);
        applyParameters (*h);
        auto& p = h->plugin();
        const auto& s = p.cascade.sections;
        EXPECT_EQ (s[0].type, c.type0) << c.order;
        EXPECT_EQ (s[1].type, c.type1) << c.order;
        if (c.type0 != 8)
        {
            EXPECT_NEAR (s[0].q, c.q0, 2e-6f) << c.order;
        }
        if (c.type1 != 8)
        {
            EXPECT_NEAR (s[1].q, c.q1, 2e-6f) << c.order;
        }
        // The corner reaches both sections and the one-pole whatever the order: in the first row
        // both sections are off and still hold 150 Hz, and in the second order the unused one-pole
        // holds it too.
        EXPECT_EQ (s[0].freqHz, 150.0f);
        EXPECT_EQ (s[1].freqHz, 150.0f);
        EXPECT_EQ (p.highPass.left.cutoffHz, 150.0f);
        // The Q knob shows only for the orders that use it, from the second up. The names here are
        // the displayed ones, and the frequency knob stays visible in every row.
        EXPECT_EQ (visible (p, "Q HPF"), c.qShown) << c.order;
        EXPECT_FALSE (visible (p, "Q LPF"));
        EXPECT_TRUE (visible (p, "HPF"));
        // The low-pass stays at its "first" default: identity sections, Q hidden.
        EXPECT_EQ (s[2].type, 8);
        EXPECT_EQ (s[3].type, 8);
    }
}

TEST (Sievra, BothFiltersOffPassTheInputExactly)
{
    // Orders that would use sections and one-poles, and a 2 kHz corner in the middle of the band,
    // so that any stage left running would change the samples.
    auto h = makeHarness();
    setOrder (*h, "HPF", 3);
    setOrder (*h, "LPF", 2);
    h->set ("HPF", 2000.0f);
    h->set ("HPF_on", 0.0f);
    h->set ("LPF_on", 0.0f);
    applyParameters (*h);
    // Both chosen orders use Q, yet the knobs are hidden: a filter that is off hides its Q
    // whatever its order.
    EXPECT_FALSE (visible (h->plugin(), "Q HPF"));
    EXPECT_FALSE (visible (h->plugin(), "Q LPF"));
    Signal in { std::vector<float> (3000), std::vector<float> (3000) };
    // The channels carry different signals, so a swap would show. The right one averages (0.9 -
    // 0.4 - 0.4) / 3 = 0.033 and so has a constant part that a running high-pass would remove.
    for (size_t n = 0; n < in.left.size(); ++n)
    {
        in.left[n] = std::sin (0.01f * static_cast<float> (n * n % 9973));
        in.right[n] = n % 3 == 0 ? 0.9f : -0.4f;
    }
    const auto out = h->run (in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

TEST (Sievra, FourthOrderWithTheHighPassOffHasNoHighPass)
{
    // A fourth-order high-pass at 5 kHz would cut 100 Hz to about (1/50)^4 = 1.6e-7, while the
    // low-pass alone leaves it close to 1, so the lowest test frequency separates the two cases
    // clearly.
    auto h = makeHarness();
    setOrder (*h, "HPF", 3);
    h->set ("HPF", 5000.0f);
    h->set ("HPF_on", 0.0f);
    applyParameters (*h);
    EXPECT_FALSE (visible (h->plugin(), "Q HPF"));
    // Only the default low-pass remains: "first" at 20 kHz.
    for (const double f : { 100.0, 1000.0, 5000.0 })
        EXPECT_NEAR (measureGain (*h, f), static_cast<double> (firstOrderGain (false, 20000, f)), 1e-5) << f;
}

TEST (Sievra, FirstOrderIgnoresTheQKnob)
{
    // Each call builds its own harness, so both runs start from the same state and differ in Q
    // alone. The orders are left at their default, first.
    auto run = [] (float q)
    {
        auto h = makeHarness();
        h->set ("HPF", 300.0f);
        h->set ("LPF", 3000.0f);
        h->set ("Q_HPF", q);
        h->set ("Q_LPF", q);
        applyParameters (*h);
        EXPECT_FALSE (visible (h->plugin(), "Q HPF"));
        EXPECT_FALSE (visible (h->plugin(), "Q LPF"));
        Signal in { std::vector<float> (2000), std::vector<float> (2000) };
        for (size_t n = 0; n < in.left.size(); ++n)
            in.left[n] = in.right[n] = n % 50 == 0 ? 1.0f : 0.1f * static_cast<float> (n % 7);
        return h->run (in);
    };
    // Two Q values far apart must give identical samples, not merely close ones: with both filters
    // at first order, Q may not enter the audio arithmetic at all.
    const auto a = run (0.2f);
    const auto b = run (1.9f);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (Sievra, LowPassRemovesHalfTheRate)
{
    // The averaging one-pole and the cookbook low-pass both have a zero at half the rate.
    for (int order = 0; order < 4; ++order)
    {
        // The high-pass is off so that the low-pass alone is tested. Its frequency stays at the
        // default 20 kHz, which shows that the zero at 24 kHz does the work rather than a low
        // corner.
        auto h = makeHarness();
        h->set ("HPF_on", 0.0f);
        setOrder (*h, "LPF", order);
        applyParameters (*h);
        Signal in { std::vector<float> (4000), std::vector<float> (4000) };
        for (size_t n = 0; n < in.left.size(); ++n)
            in.left[n] = in.right[n] = n % 2 == 0 ? 1.0f : -1.0f;
        const auto out = h->run (in);
        // The first frames are skipped because the first sample is averaged with a zero history.
        // In the first order at 20 kHz, a is 0.7236: the first output is 0.3618, later averages
        // are 0, and the rest shrinks by 0.2764 per frame.
        for (size_t n = 3000; n < out.left.size(); ++n)
            ASSERT_LT (std::abs (out.left[n]), 1e-4f) << order << " " << n;
    }
}

TEST (Sievra, EveryUpdateAsksForALayout)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    // Cleared after the harness is prepared, so that the true value found below comes from this
    // one change. A new frequency shows or hides no knob, and the layout is requested all the
    // same.
    p.uiDirty = false;
    h->set ("LPF", 5000.0f);
    applyParameters (*h);
    EXPECT_TRUE (p.uiDirty);
    // The low-pass is at first order here, so section 2 is off, but it still receives the new
    // corner along with the one-pole.
    EXPECT_EQ (p.cascade.sections[2].freqHz, 5000.0f);
    EXPECT_EQ (p.lowPass.right.cutoffHz, 5000.0f);
}

TEST (Sievra, StateRestoresTheOrderChoices)
{
    // Shared by the saved and the directly configured plug-in, so the comparison further down
    // cannot drift apart when a setting is edited.
    auto configure = [] (Harness& h)
    {
        setOrder (h, "HPF", 2);
        setOrder (h, "LPF", 3);
        h.set ("HPF", 120.0f);
        h.set ("LPF", 6000.0f);
        h.set ("Q_HPF", 1.5f);
        h.set ("Q_LPF", 0.4f);
    };
    juce::MemoryBlock state;
    {
        // The harness that wrote the state is destroyed at the end of this block; only the memory
        // block carries the settings onward.
        auto h = makeHarness();
        configure (*h);
        applyParameters (*h);
        state = h->saveState();
    }
    auto restored = makeHarness();
    restored->loadState (state);
    // No applyParameters call comes between loadState and these checks, so the fields, the knobs'
    // visibility and the sections must already be up to date when loading returns.
    auto& p = restored->plugin();
    EXPECT_EQ (p.hpfOrder, Sievra::third);
    EXPECT_EQ (p.lpfOrder, Sievra::fourth);
    EXPECT_EQ (p.hpfFreqHz, 120.0f);
    EXPECT_EQ (p.lpfFreqHz, 6000.0f);
    EXPECT_FLOAT_EQ (p.hpfQ, 1.5f);
    EXPECT_FLOAT_EQ (p.lpfQ, 0.4f);
    EXPECT_TRUE (visible (p, "Q HPF"));
    EXPECT_TRUE (visible (p, "Q LPF"));
    EXPECT_EQ (p.cascade.sections[1].type, Orvo::Biquad::Off);
    EXPECT_EQ (p.cascade.sections[3].type, Orvo::Biquad::Lowpass);

    // The restored plug-in sounds as one set up directly.
    auto direct = makeHarness();
    // The settings are left pending here for run to pick up. Neither instance has been given a
    // signal yet in this test, so their outputs can be compared exactly.
    configure (*direct);
    Signal in { std::vector<float> (4096), std::vector<float> (4096) };
    for (size_t n = 0; n < in.left.size(); ++n)
    {
        in.left[n] = std::sin (0.05f * static_cast<float> (n)) + (n % 97 == 0 ? 0.5f : 0.0f);
        in.right[n] = -0.5f * in.left[n];
    }
    const auto a = restored->run (in);
    const auto b = direct->run (in);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);

    // The third-order high-pass measured on the restored plug-in.
    restored->set ("LPF_on", 0.0f);
    // From here the restored plug-in is measured after it has already played the signal above.
    applyParameters (*restored);
    for (const double f : { 60.0, 120.0, 480.0 })
    {
        // With Q 1.5 the third order's section has Q 1.5 / 0.707 = 2.12, and at 120 Hz its ringing
        // decays with a time constant of about 270 frames. The 20000 settling frames outlast that
        // and the tail of the earlier signal many times over.
        const double expected = static_cast<double> (filterGain (true, 2, 120, 1.5L, f));
        EXPECT_NEAR (measureGain (*restored, f, 20000), expected, 2e-5 * expected + 1e-6) << f;
    }
}

TEST (Sievra, StateWithNoSwitchOnRestoresFirst)
{
    juce::MemoryBlock state;
    {
        // Every switch is turned off by hand, since setOrder would leave one on.
        auto h = makeHarness();
        for (const char* text : { "first", "second", "third", "fourth" })
        {
            h->set (std::string ("rb:HPF_Order:") + text, 0.0f);
            h->set (std::string ("rb:LPF_Order:") + text, 0.0f);
        }
        applyParameters (*h);
        state = h->saveState();
    }
    auto h = makeHarness();
    // The receiving plug-in starts from other orders, and the assertion below confirms it for the
    // high-pass; otherwise finding "first" after loading would prove nothing.
    setOrder (*h, "HPF", 3);
    setOrder (*h, "LPF", 1);
    applyParameters (*h);
    ASSERT_EQ (h->plugin().hpfOrder, 3);
    h->loadState (state);
    EXPECT_EQ (h->plugin().hpfOrder, Sievra::first);
    EXPECT_EQ (h->plugin().lpfOrder, Sievra::first);
    EXPECT_EQ (h->plugin().cascade.sections[0].type, Orvo::Biquad::Off);
    EXPECT_EQ (h->plugin().cascade.sections[2].type, Orvo::Biquad::Off);
}

// Frequencies typed end to end, order choices and a restore while a tone plays: the
// sections continue from the signal they hold.
TEST (Sievra, DesignJumpsWhilePlayingDoNotBurst)
{
    // The 20 Hz and 20 kHz ends are the limits of the frequency knobs, the largest jump a setting
    // can make. The last two rows repeat the first two jumps with the restore flag set, so the
    // same change is also made by loading a state.
    const DesignJump jumps[] = {
        { "LPF fourth 20 Hz to 20 kHz", orderSettings ("LPF", 3, 20.0f), orderSettings ("LPF", 3, 20000.0f) },
        { "LPF fourth 20 kHz to 20 Hz", orderSettings ("LPF", 3, 20000.0f), orderSettings ("LPF", 3, 20.0f) },
        { "HPF fourth 20 kHz to 20 Hz", orderSettings ("HPF", 3, 20000.0f), orderSettings ("HPF", 3, 20.0f) },
        { "HPF second 20 Hz to 20 kHz", orderSettings ("HPF", 1, 20.0f), orderSettings ("HPF", 1, 20000.0f) },
        { "LPF first to fourth at 1 kHz", orderSettings ("LPF", 0, 1000.0f), orderSettings ("LPF", 3, 1000.0f) },
        { "LPF fourth to second at 1 kHz", orderSettings ("LPF", 3, 1000.0f), orderSettings ("LPF", 1, 1000.0f) },
        { "restore LPF 20 Hz to 20 kHz", orderSettings ("LPF", 3, 20.0f), orderSettings ("LPF", 3, 20000.0f), true },
        { "restore LPF 20 kHz to 20 Hz", orderSettings ("LPF", 3, 20000.0f), orderSettings ("LPF", 3, 20.0f), true },
    };
    expectNoBurst<Sievra> (jumps, 1000.0);
}

// The block path the processor takes with oversampling off gives the frame path's output and
// meter readings within float rounding, through order, switch and frequency changes between
// blocks, odd orders (the first-order stages) included.
TEST (Sievra, BlockPathMatchesFramePathThroughChanges)
{
    struct Change
    {
        int hpfOrder, lpfOrder;
        bool hpfOn, lpfOn;
        float hpfHz, lpfHz, q;
    };
    const Change changes[] = {
        { Sievra::fourth, Sievra::fourth, true, true, 20.0f, 20000.0f, 0.707f },
        { Sievra::third, Sievra::second, true, true, 300.0f, 5000.0f, 1.5f },
        { Sievra::first, Sievra::third, true, true, 80.0f, 1000.0f, 0.3f },
        { Sievra::second, Sievra::fourth, false, true, 80.0f, 12000.0f, 0.707f },
        { Sievra::fourth, Sievra::first, true, false, 2000.0f, 12000.0f, 2.0f },
    };
    // Two bare plug-ins without a processor around them: one is fed frame by frame, the other in
    // blocks. Both must get the same settings at the same frame, or their filter states part for
    // good.
    Sievra frames, blocks;
    frames.prepare (static_cast<float> (rate));
    blocks.prepare (static_cast<float> (rate));
    const auto x = noise (8000, 5);
    // processFrames works in place, so it gets copies; x stays untouched as the input for the
    // frame path.
    std::vector<float> left = x.left, right = x.right;
    // Five lengths against a settings change every second block keep moving the changes along the
    // signal. One round covers 884 frames, so for 8000 frames nine rounds reach 7956 and the last
    // block is cut to 44.
    const int lengths[] = { 512, 1, 64, 7, 300 };
    std::size_t start = 0;
    for (int b = 0; start < left.size(); ++b)
    {
        if (b % 2 == 0)
            for (Sievra* p : { &frames, &blocks })
            {
                // Block 6 picks row 3, the one with the high-pass off, and block 7 keeps it; block
                // 10 is back at row 0.
                const Change& c = changes[static_cast<std::size_t> (b / 2) % std::size (changes)];
                p->hpfOrder = c.hpfOrder;
                p->lpfOrder = c.lpfOrder;
                p->hpfOn = c.hpfOn;
                p->lpfOn = c.lpfOn;
                p->hpfFreqHz = c.hpfHz;
                p->lpfFreqHz = c.lpfHz;
                p->hpfQ = c.q;
                p->lpfQ = c.q;
                // The fields were written directly, so this call is what turns them into section
                // and one-pole designs.
                p->update();
            }
        const auto n = std::min (left.size() - start, static_cast<std::size_t> (lengths[b % 5]));
        blocks.processFrames (left.data() + start, right.data() + start, nullptr, static_cast<int> (n));
        for (std::size_t k = start; k < start + n; ++k)
        {
            // Reads from x, since left and right already hold the block path's output at these
            // positions.
            const auto y = frames.process ({ x.left[k], x.right[k] });
            // The bound scales with the sample, and the tiny constant leaves room where the output
            // is zero or nearly so.
            ASSERT_NEAR (left[k], y.left, 1e-6f * std::abs (y.left) + 1e-30f) << k;
            ASSERT_NEAR (right[k], y.right, 1e-6f * std::abs (y.right) + 1e-30f) << k;
        }
        // Both publish after the same number of frames, so each pair of readings covers the same
        // stretch of signal. The two slots compared are IN and OUT.
        frames.publishMeters();
        blocks.publishMeters();
        for (std::size_t i = 0; i < 2; ++i)
        {
            const auto a = frames.meterValues[i].load(), c = blocks.meterValues[i].load();
            EXPECT_NEAR (c.left, a.left, 1e-6f * std::abs (a.left)) << b << " " << i;
            EXPECT_NEAR (c.right, a.right, 1e-6f * std::abs (a.right)) << b << " " << i;
        }
        start += n;
    }
}
