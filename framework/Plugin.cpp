/*
 * Sets up a plug-in's default meters, turns the values its targets hold into its controls'
 * defaults, and shows or hides knobs by name.
 */
#include "Plugin.h"

#include "../dsp/Math.h"

#include <cmath>

namespace Orvo
{

Plugin::Plugin()
{
    // Order matters: the processor checks slot 0's rms flag before feeding inputRms and slot 1's
    // before feeding outputRms.
    meters = {
        { .name = "IN", .maxDb = 0.0f, .minDb = -36.0f, .isGainReduction = false, .hasScale = false, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = true },
        { .name = "OUT", .maxDb = 0.0f, .minDb = -36.0f, .isGainReduction = false, .hasScale = true, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = true },
    };
}

void Plugin::applySpecs()
{
    auto applyKnob = [] (KnobSpec& k)
    {
        // Without a target the declared default stays.
        if (k.target != nullptr)
            k.defaultValue = *k.target;
        // Replaces any declared mid with the geometric mean: 20 to 20000 gives about 632.
        if (k.logScale)
            k.mid = Math::sqrt (k.max * k.min);
    };

    for (auto& group : knobGroups)
        for (auto& k : group.knobs)
            applyKnob (k);
    for (auto& k : gridKnobs)
        applyKnob (k);
    for (auto& k : rowKnobs)
        applyKnob (k);

    for (auto& t : toggles)
        if (t.target != nullptr)
            t.defaultValue = *t.target;

    for (auto* list : { &options, &radioSets })
        for (auto& o : *list)
            if (o.target != nullptr)
                o.defaultIndex = *o.target;

    for (auto& set : toggleSets)
        for (auto& t : set.toggles)
            if (t.target != nullptr)
                t.defaultValue = *t.target;

    // Until this is set, prepareToPlay takes on no sample rate.
    specsApplied = true;
}

void Plugin::setKnobVisible (std::string_view name, bool visible)
{
    // The first match wins, grid before row; knobs in knobGroups are not searched, and an unknown
    // name changes nothing.
    for (auto* list : { &gridKnobs, &rowKnobs })
    {
        for (auto& k : *list)
        {
            if (k.name == name)
            {
                // Only a change asks for a layout: update may run every block.
                if (k.visible != visible)
                {
                    k.visible = visible;
                    uiDirty = true;
                }
                return;
            }
        }
    }
}

} // namespace Orvo
