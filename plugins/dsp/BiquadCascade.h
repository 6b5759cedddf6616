// N second-order sections in series with a shared direct-form-I history.
//
// Each section is designed with the cookbook designer and normalised so that its b0 is 1;
// the N factors b0/a0 are applied once, as one gain, after the last section. Sections of
// a type outside Bell..Bandpass pass their input unchanged and are left out of the chain.
// The output history of one section in the chain is the input history of the next, so
// both channels keep 2 + 2N values: elements 0 and 1 are the input one and two samples ago,
// elements 2j + 2 and 2j + 3 the output of the j-th section in the chain.
//
// The normalisation scales the history of the j-th section by the inverse of the product
// of the b0/a0 factors up to it. A design change carries the history over to the new
// scale and layout, and re-expresses the memories of every section from the first changed
// one on for its new design (carryHistory), so the sections continue from the signal they
// held without a burst.
//
// Coefficients and history are kept in double, as in the bands: a low section at the
// highest processing rates has its poles closer to z = 1 than float can resolve.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Component.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace Orvo::Biquad
{

// One section's design, written by the owner; nothing changes until the cascade's update.
struct CascadeSection
{
    int type = Bell; // a SectionType; values outside Bell..Bandpass give the identity
    float freqHz = 1000.0f;
    float gainDb = 0.0f; // bell and shelves only
    float q = 0.707f;
};

// Per section y = v + ff1 v1 + ff2 v2 + fb1 y1 + fb2 y2 (ff = b/b0, fb = -a/a0).
struct CascadeStage
{
    double ff1 = 0.0, ff2 = 0.0, fb1 = 0.0, fb2 = 0.0;
};

template <std::size_t N>
struct Cascade final : ComponentBase<Stereo<float>>
{
    static_assert (N > 0);

    using Section = CascadeSection;
    using Stage = CascadeStage;
    using SectionForm = Biquad::SectionForm;
    using History = std::array<Stereo<double>, 2 + 2 * N>;

    // A stage's coefficients, each twice, for both channels at once.
    struct PairStage
    {
        Double2 ff1 {}, ff2 {}, fb1 {}, fb2 {};
    };

    struct Coefficients
    {
        std::array<Stage, N> stages {}; // the sections in the chain, in order; the rest 0
        std::array<PairStage, N> pairs {}; // the same, for both channels
        std::size_t count = 0; // sections in the chain
        double gain = 1.0; // product of b0/a0 over all sections
        std::array<bool, N> inChain {};
        std::array<double, N> sectionGains {}; // b0/a0 of each section, 1 where not in the chain
    };

    // A section whose b0 vanishes (an all-pass with alpha exactly 1) has no form with b0 = 1;
    // its b0/a0 is held at this magnitude instead, 400 dB below the section's response.
    static constexpr double minSectionGain = 1e-20;

    std::array<Section, N> sections {};
    Coefficients coefficients = transparent(); // until the first update
    alignas (16) History history {};

    // Both channels in one pair of doubles; each section adds to its input the products of
    // the older values, then the product of its last output, so that from one frame to the
    // next a section waits only for one product and one addition.
    Stereo<float> process (const Stereo<float>& x) override { return processChain (x, std::make_index_sequence<N + 1> {}); }

    // process on each frame (left[k], right[k]) of a block, in place, with the history held
    // in registers over the block.
    void processBlock (float* left, float* right, int count)
    {
        processBlockChain (left, right, count, std::make_index_sequence<N + 1> {});
    }

    // update and process never overlap: the owner's update runs under the processor's
    // callback lock or on the audio thread between blocks.
    void update() override
    {
        const Coefficients next = computeCoefficients (sections, sampleRate);
        if (! isFinite (next))
            return; // a non-finite design (a NaN frequency): the last good one stays
        carryHistory (coefficients, next);
        coefficients = next;
    }

    static Coefficients computeCoefficients (const std::array<Section, N>& designs, float rate)
    {
        Coefficients result = transparent();
        for (std::size_t k = 0; k < N; ++k)
        {
            if (designs[k].type < Bell || designs[k].type > Bandpass)
                continue;
            const auto c = designBiquadFromSection (designs[k], rate);
            double g = c.b0 / c.a0;
            if (std::abs (g) < minSectionGain)
                g = std::signbit (g) ? -minSectionGain : minSectionGain;
            const Stage st { (c.b1 / c.a0) / g, (c.b2 / c.a0) / g, -(c.a1 / c.a0), -(c.a2 / c.a0) };
            result.pairs[result.count] = { Double2 { st.ff1, st.ff1 }, Double2 { st.ff2, st.ff2 }, Double2 { st.fb1, st.fb1 }, Double2 { st.fb2, st.fb2 } };
            result.stages[result.count++] = st;
            result.inChain[k] = true;
            result.sectionGains[k] = g;
            result.gain *= g;
        }
        return result;
    }

private:
    // The chain of M sections, unrolled, for the M in use.
    template <std::size_t... M>
    Stereo<float> processChain (const Stereo<float>& x, std::index_sequence<M...>)
    {
        Stereo<float> y;
        ((coefficients.count == M && (y = processSections<M> (x), true)) || ...);
        return y;
    }

    // One frame (left, right) through sections 0 .. M - 1, in order: the kernel of both the
    // frame and the block paths. h, in the layout of history (the input's last two frames,
    // then each section's last two outputs), is advanced in place: the member itself frame by
    // frame, a copy in registers over a block. Returns the last section's output before the
    // chain's gain.
    template <std::size_t M, typename H>
    [[gnu::always_inline]] static Double2 runSections (const Coefficients& c, Double2 in, H h)
    {
        Double2 v = in;
        Double2 v1 = h.get (0), v2 = h.get (1);
        h.set (1, v1);
        h.set (0, in);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < M; ++j)
        {
            const Double2 y1 = h.get (2 * j + 2), y2 = h.get (2 * j + 3);
            const PairStage& st = c.pairs[j];
            v = (v + ((st.ff1 * v1 + st.ff2 * v2) + st.fb2 * y2)) + st.fb1 * y1;
            h.set (2 * j + 3, y1);
            h.set (2 * j + 2, v);
            v1 = y1;
            v2 = y2;
        }
        return v;
    }

    // The history as runSections reads and writes it: the member, or a block's copy.
    struct HistoryView
    {
        Cascade& cascade;
        Double2 get (std::size_t i) const { return cascade.load (i); }
        void set (std::size_t i, const Double2& p) const { cascade.store (i, p); }
    };

    template <std::size_t K>
    struct CopyView
    {
        std::array<Double2, K>& copy;
        Double2 get (std::size_t i) const { return copy[i]; }
        void set (std::size_t i, const Double2& p) const { copy[i] = p; }
    };

    template <std::size_t M>
    Stereo<float> processSections (const Stereo<float>& x)
    {
        const Coefficients& c = coefficients;
        const Double2 v = runSections<M> (c, Double2 { x.left, x.right }, HistoryView { *this });
        if (! withinFloatRange (v[0]) || ! withinFloatRange (v[1]))
            history = {}; // a non-finite input or an unstable design: the next frame starts from rest
        const Double2 y = v * c.gain;
        return { static_cast<float> (y[0]), static_cast<float> (y[1]) };
    }

    template <std::size_t... M>
    void processBlockChain (float* left, float* right, int count, std::index_sequence<M...>)
    {
        ((coefficients.count == M && (processSectionsBlock<M> (left, right, count), true)) || ...);
    }

    // runSections on each frame, the history held in h until the end of the block, where one
    // out of the float range puts it back to rest.
    template <std::size_t M>
    void processSectionsBlock (float* left, float* right, int count)
    {
        const Coefficients& c = coefficients;
        std::array<Double2, 2 * M + 2> h;
        for (std::size_t i = 0; i < h.size(); ++i)
            h[i] = load (i);
        const Double2 gain { c.gain, c.gain };
        for (int k = 0; k < count; ++k)
        {
            const Double2 v = runSections<M> (c, Double2 { left[k], right[k] }, CopyView<2 * M + 2> { h });
            const Double2 y = v * gain;
            left[k] = static_cast<float> (y[0]);
            right[k] = static_cast<float> (y[1]);
        }
        bool finite = true;
        for (const auto& p : h)
            finite = finite && withinFloatRange (p[0]) && withinFloatRange (p[1]);
        for (std::size_t i = 0; i < h.size(); ++i)
            store (i, finite ? h[i] : Double2 {});
    }

    static bool isFinite (const Coefficients& c)
    {
        bool finite = std::isfinite (c.gain);
        for (std::size_t j = 0; j < c.count; ++j)
            finite = finite && std::isfinite (c.stages[j].ff1) && std::isfinite (c.stages[j].ff2)
                     && std::isfinite (c.stages[j].fb1) && std::isfinite (c.stages[j].fb2);
        return finite;
    }

    static Coefficients transparent()
    {
        Coefficients c;
        c.sectionGains.fill (1.0);
        return c;
    }

    // History entry i (a Stereo<double>) as (left, right) and back.
    Double2 load (std::size_t i) const { return loadLanes<Double2> (&history[i]); }
    void store (std::size_t i, const Double2& p) { storeLanes (&history[i], p); }

    static SectionForm formOf (const Stage& st, double g) { return { g, st.ff1 * g, st.ff2 * g, -st.fb1, -st.fb2 }; }

    // Moves the history from the layout and scale of one set to those of the next. Up to the
    // first changed section, every section keeps its output history, rescaled by the product
    // of the old over the new b0/a0 up to it. From there on, each section's memory is carried
    // to its new design after its new input history (carryState, at the sections' true
    // scale); a section that was out of the chain starts from rest.
    void carryHistory (const Coefficients& from, const Coefficients& to)
    {
        using Slot = std::array<Stereo<double>, 2>; // one and two samples ago
        std::array<Slot, N + 1> old; // by section, input first, old scale
        std::array<SectionForm, N> oldForms, newForms;
        old[0] = { history[0], history[1] };
        for (std::size_t k = 0, j = 0; k < N; ++k)
        {
            old[k + 1] = from.inChain[k] ? Slot { history[2 * j + 2], history[2 * j + 3] } : old[k];
            oldForms[k] = from.inChain[k] ? formOf (from.stages[j++], from.sectionGains[k]) : SectionForm {};
        }
        for (std::size_t k = 0, j = 0; k < N; ++k)
            newForms[k] = to.inChain[k] ? formOf (to.stages[j++], to.sectionGains[k]) : SectionForm {};

        std::array<Slot, N + 1> next; // by section, new scale
        next[0] = old[0];
        double ratio = 1.0, oldScale = 1.0, newScale = 1.0;
        bool changed = false;
        for (std::size_t k = 0; k < N; ++k)
        {
            ratio *= from.sectionGains[k] / to.sectionGains[k];
            const double oldIn = oldScale, newIn = newScale;
            oldScale *= from.sectionGains[k];
            newScale *= to.sectionGains[k];
            changed = changed || from.inChain[k] != to.inChain[k] || oldForms[k] != newForms[k];
            if (! to.inChain[k])
                next[k + 1] = next[k];
            else if (! changed)
                for (std::size_t t = 0; t < 2; ++t)
                    next[k + 1][t] = { old[k + 1][t].left * ratio, old[k + 1][t].right * ratio };
            else
            {
                auto carry = [&] (auto channel)
                {
                    const State s { channel (old[k][0]) * oldIn, channel (old[k][1]) * oldIn, channel (old[k + 1][0]) * oldScale,
                                    channel (old[k + 1][1]) * oldScale };
                    const State y = carryState (s, oldForms[k], newForms[k], channel (next[k][0]) * newIn, channel (next[k][1]) * newIn);
                    return std::array<double, 2> { y.y1 / newScale, y.y2 / newScale };
                };
                const auto l = carry ([] (const Stereo<double>& v)
                                      { return v.left; });
                const auto r = carry ([] (const Stereo<double>& v)
                                      { return v.right; });
                next[k + 1] = { Stereo<double> { l[0], r[0] }, Stereo<double> { l[1], r[1] } };
            }
        }

        history = {};
        history[0] = next[0][0];
        history[1] = next[0][1];
        for (std::size_t k = 0, j = 0; k < N; ++k)
            if (to.inChain[k])
            {
                history[2 * j + 2] = next[k + 1][0];
                history[2 * j + 3] = next[k + 1][1];
                ++j;
            }
    }
};

} // namespace Orvo::Biquad
