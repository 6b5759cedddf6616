// N second-order sections in series with a shared direct-form-I history.
//
// Each section is designed with the cookbook designer and normalised so that its b0 is 1;
// the N factors b0/a0 are applied once, as one gain, after the last section. The output
// history of section k is the input history of section k + 1, so a channel keeps 2 + 2N
// values: elements 0 and 1 are the input one and two samples ago, elements 2k + 2 and
// 2k + 3 the output of section k one and two samples ago.
//
// Coefficients and history are kept in double, as in the bands: a low section at the
// highest processing rates has its poles closer to z = 1 than float can resolve.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Component.h"

#include <array>
#include <cmath>
#include <cstddef>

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
    using State = std::array<double, 2 + 2 * N>;

    struct Coefficients
    {
        std::array<Stage, N> stages {};
        double gain = 1.0; // product of b0/a0 over all sections
    };

    // A section whose b0 vanishes (an all-pass with alpha exactly 1) has no form with b0 = 1;
    // its b0/a0 is held at this magnitude instead, 400 dB below the section's response.
    static constexpr double minSectionGain = 1e-20;

    std::array<Section, N> sections {};
    Coefficients coefficients {}; // transparent until the first update
    State leftState {};
    State rightState {};

    Stereo<float> process (const Stereo<float>& x) override
    {
        return { processChannel (x.left, leftState, coefficients), processChannel (x.right, rightState, coefficients) };
    }

    // The new set is built whole, then copied over the one in use; the history is kept.
    void update() override
    {
        const Coefficients next = computeCoefficients (sections, sampleRate);
        coefficients = next;
    }

    static Coefficients computeCoefficients (const std::array<Section, N>& designs, float rate)
    {
        Coefficients result;
        double gain = 1.0;
        for (std::size_t k = 0; k < N; ++k)
        {
            const auto c = designBiquadFromSection (designs[k], rate);
            double g = c.b0 / c.a0;
            if (std::abs (g) < minSectionGain)
                g = std::signbit (g) ? -minSectionGain : minSectionGain;
            result.stages[k] = { (c.b1 / c.a0) / g, (c.b2 / c.a0) / g, -(c.a1 / c.a0), -(c.a2 / c.a0) };
            gain *= g;
        }
        result.gain = gain;
        return result;
    }

    // One sample of one channel through all sections; every section reads the history as it
    // was before this sample.
    static float processChannel (float x, State& s, const Coefficients& c)
    {
        std::array<double, N> y;
        double v = x;
        for (std::size_t k = 0; k < N; ++k)
        {
            const Stage& st = c.stages[k];
            v = v + st.ff1 * s[2 * k] + st.ff2 * s[2 * k + 1] + st.fb1 * s[2 * k + 2] + st.fb2 * s[2 * k + 3];
            y[k] = v;
        }
        s[1] = s[0];
        s[0] = x;
        for (std::size_t k = 0; k < N; ++k)
        {
            s[2 * k + 3] = s[2 * k + 2];
            s[2 * k + 2] = y[k];
        }
        return static_cast<float> (v * c.gain);
    }
};

} // namespace Orvo::Biquad
