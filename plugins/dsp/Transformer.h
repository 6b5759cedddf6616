// Transformer core model: the band below the high corner is lifted ahead of a soft clipper
// and taken down again behind it, so low frequencies saturate before high ones.
//
//   u = softClip (x + k LP_fl (x)),  y = HP_fh (u),  k = fh / fl - 1
//
// Its linear part (1 + k LP_fl) HP_fh is, for the analogue one-pole sections, a single
// first-order high-pass at fl: small signals pass with a gentle low cut, while content well
// below fh reaches the clipper's knee (|u| = 1.875) up to fh / fl times sooner.
#pragma once

#include "dsp/Component.h"
#include "plugins/dsp/Clip.h"
#include "plugins/dsp/FirstOrder.h"

namespace Orvo
{

struct Transformer final : ComponentBase<Stereo<float>>
{
    float highCornerHz = 250.0f; // output high-pass; held at 20 Hz or above by update
    float lowCornerHz = 20.0f; // emphasis low-pass; applied by prepare
    float emphasis = 0.0f; // k, from update
    FirstOrder::StereoFilter<1> lowPass;
    FirstOrder::StereoFilter<3> highPass;

    Stereo<float> process (const Stereo<float>& x) override
    {
        const auto l = lowPass.process (x);
        const Stereo<float> u { softClip (emphasis * l.left + x.left), softClip (emphasis * l.right + x.right) };
        return highPass.process (u);
    }

    void update() override
    {
        if (highCornerHz < 20.0f)
            highCornerHz = 20.0f;
        highPass.cutoffHz = highCornerHz;
        emphasis = highCornerHz / lowCornerHz - 1.0f;
        lowPass.update();
        highPass.update();
    }

    // The owner's drive ahead of the model (and its inverse behind) changed by ratio: both
    // filters' memories move to the new scale, so that what they hold leaves the output at the
    // level it had instead of ratio times it. Exact for the emphasis low-pass, which is linear
    // in the input; the output high-pass then continues from the clipped signal's memory at
    // the output's old level.
    void rescale (double ratio)
    {
        lowPass.scaleMemory (ratio);
        highPass.scaleMemory (ratio);
    }

    // Clears both filters' memories.
    void prepare (float rate) override
    {
        sampleRate = rate;
        lowPass.cutoffHz = lowCornerHz;
        lowPass.prepare (rate);
        highPass.prepare (rate);
        update();
    }
};

} // namespace Orvo
