/*
 * Carries parameter values from the host into the plug-in's own variables and publishes what those
 * variables hold afterwards. A parameter change just raises flags; applyChanges later lowers them,
 * compares each value with the one last applied and writes the target. Radio switches are
 * collected during that pass and settled one set at a time, since a choice depends on the whole
 * set. The bindings and sets keep the shape bind() gave them, and the values that threads share
 * are atomics in shared and publishedChoices. After applyChanges or loadAll, readers see the old
 * published target until publish runs.
 */
#include "ParameterBindings.h"
#include "OversamplingMode.h"
#include "Parameters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Orvo
{

// For example, chosen 0 with wasOn {1,1,1}, isOn {0,1,1} and stamps {9,5,3}: nothing was turned on
// and option 0 is off, so the larger stamp among the remaining two gives 1.
int nextRadioChoice (int chosen, std::span<const bool> wasOn, std::span<const bool> isOn,
                     std::span<const std::uint64_t> turnedOnAt)
{
    // The shortest span sets the limit, so one index is valid in all three.
    const auto n = std::min ({ wasOn.size(), isOn.size(), turnedOnAt.size() });
    if (n == 0)
        return 0;
    int turnedOn = -1;
    for (std::size_t i = 0; i < n; ++i)
        if (isOn[i] && ! wasOn[i])
            turnedOn = static_cast<int> (i);
    // This comes before the test of the current choice: a newly lit switch must win while the old
    // one is still on.
    if (turnedOn >= 0)
        return turnedOn;
    if (chosen >= 0 && static_cast<std::size_t> (chosen) < n && isOn[static_cast<std::size_t> (chosen)])
        return chosen;
    // With equal stamps the later option wins, because the comparison is >=.
    int latest = -1;
    for (std::size_t i = 0; i < n; ++i)
        if (isOn[i] && (latest < 0 || turnedOnAt[i] >= turnedOnAt[static_cast<std::size_t> (latest)]))
            latest = static_cast<int> (i);
    return latest >= 0 ? latest : 0;
}

namespace
{
    bool same (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); }
    // NaN compares false and so counts as off.
    bool isOn (float normalised) { return normalised >= 0.5f; }
}

ParameterBindings::ParameterBindings (Plugin& p, juce::AudioProcessorValueTreeState& parameters)
    : plugin (p),
      tree (parameters)
{
    // Must come first: it sizes bindings and shared, which everything below indexes.
    bind();
    // Seeds applied with the present values, so a parameter that has not moved is not taken for a
    // change. The targets are not written here.
    for (std::size_t i = 0; i < bindings.size(); ++i)
        if (bindings[i].parameter != nullptr)
            shared[i].applied.store (bindings[i].parameter->getValue(), std::memory_order_relaxed);
    // restamp reads applied, so it has to follow the loop above.
    for (const auto& set : radioSets)
        restamp (set, set.target != nullptr ? *set.target : 0);
    publish();
    // Listeners go on last, because a callback may arrive from another thread at once and it uses
    // bindings and shared.
    for (auto& b : bindings)
        if (b.parameter != nullptr)
            b.parameter->addListener (this);
}

ParameterBindings::~ParameterBindings()
{
    for (auto& b : bindings)
        if (b.parameter != nullptr)
            b.parameter->removeListener (this);
}

ParameterBindings::Binding* ParameterBindings::find (const std::string& id)
{
    auto* param = tree.getParameter (juce::String (id));
    if (param == nullptr)
        return nullptr;
    // Bindings are indexed by the processor's parameter index, the same number the listener
    // callback receives. The returned pointer stays valid because the vector is sized before the
    // first find and does not grow afterwards.
    auto& b = bindings[static_cast<std::size_t> (param->getParameterIndex())];
    b.parameter = param;
    return &b;
}

void ParameterBindings::bindKnob (const std::string& id, float* target)
{
    // find runs before the target is tested, so a knob without a target still records its
    // parameter and is listened to, with its kind left at none.
    if (auto* b = find (id); b != nullptr && target != nullptr)
    {
        b->kind = Kind::knob;
        b->knobTarget = target;
    }
}

void ParameterBindings::bindToggle (const std::string& id, bool* target)
{
    if (auto* b = find (id); b != nullptr && target != nullptr)
    {
        b->kind = Kind::toggle;
        b->toggleTarget = target;
    }
}

void ParameterBindings::bindOption (const OptionsSpec& o)
{
    if (auto* b = find (replaceBlanks (o.name)); b != nullptr && o.target != nullptr)
    {
        b->kind = Kind::option;
        b->optionTarget = o.target;
        // writeTarget uses this count to clamp the index.
        b->optionCount = static_cast<int> (o.options.size());
    }
}

void ParameterBindings::bindRadioSet (const OptionsSpec& r)
{
    RadioSet set { r.target, {} };
    std::vector<juce::RangedAudioParameter*> switches;
    for (auto& text : r.options)
    {
        if (auto* b = find (makeParameterId ("rb", r.name, text)))
        {
            b->kind = Kind::radio;
            // The index this set is about to get: it is pushed after the loop, even when its
            // target is null.
            b->radioSet = radioSets.size();
            // The position in this list serves as the option index in the choice rule and in
            // restamp.
            set.switches.push_back (static_cast<std::size_t> (b->parameter->getParameterIndex()));
            switches.push_back (b->parameter);
        }
    }
    radioSets.push_back (std::move (set));
    radioSetSwitches.push_back (std::move (switches));
}

void ParameterBindings::bind()
{
    const auto count = static_cast<std::size_t> (tree.processor.getParameters().size());
    bindings.resize (count);
    // Atomics can be neither copied nor moved, hence a fixed array instead of a vector.
    shared = std::make_unique<Shared[]> (count);

    for (auto& g : plugin.knobGroups)
        for (auto& k : g.knobs)
            bindKnob (makeParameterId ("kg", g.name, k.name), k.target);
    for (auto* list : { &plugin.gridKnobs, &plugin.rowKnobs })
        for (auto& k : *list)
            if (! k.name.empty())
                bindKnob (replaceBlanks (k.name), k.target);
    for (auto& t : plugin.toggles)
        if (! t.name.empty())
            bindToggle (replaceBlanks (t.name), t.target);
    for (auto& o : plugin.options)
        if (! o.name.empty())
            bindOption (o);
    if (auto* b = find ("Oversampling"))
        b->kind = Kind::oversampling;
    // The result is dropped on purpose: find records the parameter, which is enough for it to be
    // listened to and for targetNow to convert its value. Its kind stays none.
    find ("UI_Scale");
    find ("Theme");
    for (auto& r : plugin.radioSets)
        bindRadioSet (r);
    for (auto& s : plugin.toggleSets)
        for (auto& t : s.toggles)
            bindToggle (makeParameterId ("tg", s.name, t.name), t.target);

    // Sized here because the number of sets is known once they are all bound.
    publishedChoices = std::make_unique<std::atomic<int>[]> (radioSets.size());
    radioTouched.assign (radioSets.size(), 0);
}

void ParameterBindings::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < 0 || static_cast<std::size_t> (parameterIndex) >= bindings.size())
        return;
    // The parameter's own flag is raised before anyChanged. The release store pairs with the
    // acquire exchange in applyChanges, so a pass that sees anyChanged also sees this flag; in the
    // other order it could clear anyChanged, miss the flag and leave the change waiting.
    shared[static_cast<std::size_t> (parameterIndex)].changed.store (true, std::memory_order_relaxed);
    anyChanged.store (true, std::memory_order_release);
    if (onChange)
        onChange();
}

bool ParameterBindings::writeTarget (const Binding& b, float value)
{
    auto assign = [] (auto& target, auto v)
    {
        const bool differs = target != v;
        target = v;
        return differs;
    };
    switch (b.kind)
    {
        case Kind::knob: return assign (*b.knobTarget, value);
        case Kind::toggle: return assign (*b.toggleTarget, value >= 0.5f);
        case Kind::option:
            // Clamps first, then truncates to an index: with 4 options, 7 becomes 3 and -1 becomes
            // 0. An empty list has an upper bound of 0, so it gives 0.
            return assign (*b.optionTarget, static_cast<int> (juce::jlimit (0.0f, static_cast<float> (juce::jmax (0, b.optionCount - 1)), value)));
        // These kinds have no target here: applyRadioSet settles radio choices, and the
        // oversampling mode is returned through Applied.
        case Kind::none:
        case Kind::radio:
        case Kind::oversampling: break;
    }
    return false;
}

// Gives the target in the units convertFrom0to1 returns (a knob's value, 0 or 1, an option index),
// so targetNow can return either one.
float ParameterBindings::rawTarget (const Binding& b) const
{
    switch (b.kind)
    {
        case Kind::knob: return *b.knobTarget;
        case Kind::toggle: return *b.toggleTarget ? 1.0f : 0.0f;
        case Kind::option: return static_cast<float> (*b.optionTarget);
        case Kind::none:
        case Kind::radio:
        case Kind::oversampling: break;
    }
    return 0.0f;
}

ParameterBindings::Applied ParameterBindings::applyChanges()
{
    Applied result;
    // Cleared before the scan, so a change that arrives during it raises the flag again for the
    // next call.
    if (! anyChanged.exchange (false, std::memory_order_acquire))
        return result;

    for (std::size_t i = 0; i < bindings.size(); ++i)
    {
        // The flag is lowered before the value is read; a later change raises it again.
        if (! shared[i].changed.exchange (false, std::memory_order_relaxed))
            continue;
        const auto& b = bindings[i];
        if (b.parameter == nullptr)
            continue;
        const float normalised = b.parameter->getValue();
        // A value the host sent that is no number is ignored: the target keeps its own. A value
        // the parameter already had changes nothing, so a target that update derived stays.
        if (! std::isfinite (normalised) || same (normalised, shared[i].applied.load (std::memory_order_relaxed)))
            continue;
        switch (b.kind)
        {
            case Kind::knob:
            case Kind::toggle:
            case Kind::option:
                // writeTarget stands left of the ||, so the write still happens once
                // result.targets is true.
                result.targets = writeTarget (b, b.parameter->convertFrom0to1 (normalised)) || result.targets;
                shared[i].applied.store (normalised, std::memory_order_relaxed);
                break;
            case Kind::radio:
                // applied is left alone here, because applyRadioSet needs the old value to tell
                // which switches moved.
                radioTouched[b.radioSet] = 1;
                break;
            case Kind::oversampling:
                // A normalised 1.0 over the four choices converts to index 3, which gives mode 4.
                result.oversamplingMode = oversamplingModeOfChoice (b.parameter->convertFrom0to1 (normalised));
                shared[i].applied.store (normalised, std::memory_order_relaxed);
                break;
            case Kind::none:
                shared[i].applied.store (normalised, std::memory_order_relaxed);
                break;
        }
    }

    for (std::size_t s = 0; s < radioSets.size(); ++s)
    {
        if (radioTouched[s] == 0)
            continue;
        radioTouched[s] = 0;
        result.targets = applyRadioSet (radioSets[s]) || result.targets;
    }
    return result;
}

ParameterBindings::Switches ParameterBindings::readSwitches (const RadioSet& set) const
{
    Switches s;
    // The arrays have a fixed size, so reading a set allocates nothing; switches past the limit
    // take no part in this choice.
    s.count = std::min (set.switches.size(), maxRadioOptions);
    for (std::size_t j = 0; j < s.count; ++j)
    {
        const auto& sh = shared[set.switches[j]];
        const float now = s.value[j] = bindings[set.switches[j]].parameter->getValue();
        s.wasOn[j] = isOn (sh.applied.load (std::memory_order_relaxed));
        // A value that is not finite counts as a switch that has not moved.
        s.isOn[j] = std::isfinite (now) ? isOn (now) : s.wasOn[j];
        s.turnedOnAt[j] = sh.turnedOnAt.load (std::memory_order_relaxed);
    }
    return s;
}

int ParameterBindings::Switches::choice (int chosen) const
{
    return nextRadioChoice (chosen, std::span (wasOn.data(), count), std::span (isOn.data(), count), std::span (turnedOnAt.data(), count));
}

bool ParameterBindings::applyRadioSet (RadioSet& set)
{
    // One snapshot serves the whole method. Storing its values, instead of reading the parameters
    // again, keeps applied in step with the choice made from them.
    const auto switches = readSwitches (set);
    for (std::size_t j = 0; j < switches.count; ++j)
    {
        auto& sh = shared[set.switches[j]];
        // The snapshot keeps the old stamps, which does no harm: a switch just turned on wins
        // without them. The new stamps matter when the chosen switch is later turned off.
        if (switches.isOn[j] && ! switches.wasOn[j])
            sh.turnedOnAt.store (++switchesTurnedOn, std::memory_order_relaxed);
        if (std::isfinite (switches.value[j]))
            sh.applied.store (switches.value[j], std::memory_order_relaxed);
    }
    // Stamps and applied values are already up to date here, so a set without a target does not
    // stay pending.
    if (set.target == nullptr)
        return false;
    const int chosen = switches.choice (*set.target);
    const bool differs = chosen != *set.target;
    *set.target = chosen;
    return differs;
}

// For example, with switches {1,0,1}, chosen 0 and the clock at 0, the loop stamps {1,0,2} and the
// last step makes it {3,0,2}.
void ParameterBindings::restamp (const RadioSet& set, int chosen)
{
    // Switches on count as turned on in option order, the chosen one last.
    for (std::size_t j = 0; j < set.switches.size(); ++j)
    {
        auto& s = shared[set.switches[j]];
        s.turnedOnAt.store (isOn (s.applied.load (std::memory_order_relaxed)) ? ++switchesTurnedOn : 0, std::memory_order_relaxed);
    }
    if (chosen >= 0 && static_cast<std::size_t> (chosen) < set.switches.size())
        shared[set.switches[static_cast<std::size_t> (chosen)]].turnedOnAt.store (++switchesTurnedOn, std::memory_order_relaxed);
}

void ParameterBindings::loadAll (const std::map<int, float>& savedKnobTargets)
{
    for (std::size_t i = 0; i < bindings.size(); ++i)
    {
        shared[i].changed.store (false, std::memory_order_relaxed);
        const auto& b = bindings[i];
        if (b.parameter == nullptr)
            continue;
        const float normalised = b.parameter->getValue();
        // Stored for every bound kind, before the skip below, since the radio loop at the end
        // works from applied.
        shared[i].applied.store (normalised, std::memory_order_relaxed);
        if (b.kind == Kind::radio || b.kind == Kind::oversampling || b.kind == Kind::none)
            continue;
        float value = b.parameter->convertFrom0to1 (normalised);
        // Saved values are keyed by parameter index and replace the converted value for knobs
        // alone. They are the ones knobTargetToSave returned, which the parameter itself does not
        // hold.
        if (const auto saved = savedKnobTargets.find (static_cast<int> (i)); saved != savedKnobTargets.end() && b.kind == Kind::knob)
            value = saved->second;
        writeTarget (b, value);
    }
    anyChanged.store (false, std::memory_order_relaxed);

    for (auto& set : radioSets)
    {
        // Switches {1,0,1} give choice 2, and restamp then makes it the most recent one.
        const int chosen = lastSwitchOn (set.switches.size(), [&] (std::size_t j)
                                         { return isOn (shared[set.switches[j]].applied.load (std::memory_order_relaxed)); });
        if (set.target != nullptr)
            *set.target = chosen;
        restamp (set, chosen);
    }
}

// The targets are plain variables, so other threads read these atomic copies instead. A radio set
// without a target publishes 0.
void ParameterBindings::publish()
{
    for (std::size_t i = 0; i < bindings.size(); ++i)
    {
        const auto& b = bindings[i];
        if (b.kind == Kind::knob || b.kind == Kind::toggle || b.kind == Kind::option)
            shared[i].target.store (rawTarget (b), std::memory_order_relaxed);
    }
    for (std::size_t s = 0; s < radioSets.size(); ++s)
        publishedChoices[s].store (radioSets[s].target != nullptr ? *radioSets[s].target : 0, std::memory_order_relaxed);
}

// The binding must have a parameter; callers check that first. A value that is not finite is never
// pending, as applyChanges would ignore it.
bool ParameterBindings::isPending (std::size_t index) const
{
    const float now = bindings[index].parameter->getValue();
    return std::isfinite (now) && ! same (now, shared[index].applied.load (std::memory_order_relaxed));
}

float ParameterBindings::targetNow (int parameterIndex) const
{
    if (parameterIndex < 0 || static_cast<std::size_t> (parameterIndex) >= bindings.size())
        return 0.0f;
    const auto i = static_cast<std::size_t> (parameterIndex);
    const auto& b = bindings[i];
    if (b.parameter == nullptr)
        return 0.0f;
    if (isPending (i))
        return b.parameter->convertFrom0to1 (b.parameter->getValue());
    // The published target may differ from the parameter: if an update moved a knob's target from
    // 0.5 to 0.7, this returns 0.7 until the host sends another value.
    if (b.kind == Kind::knob || b.kind == Kind::toggle || b.kind == Kind::option)
        return shared[i].target.load (std::memory_order_relaxed);
    return b.parameter->convertFrom0to1 (shared[i].applied.load (std::memory_order_relaxed));
}

int ParameterBindings::radioChoiceNow (std::size_t s) const
{
    if (s >= radioSets.size())
        return 0;
    const int published = publishedChoices[s].load (std::memory_order_relaxed);
    const auto switches = readSwitches (radioSets[s]);
    // Runs the same rule as applyRadioSet, without storing anything, once a switch has moved. With
    // none moved the published choice stands, even if its own switch is off.
    for (std::size_t j = 0; j < switches.count; ++j)
        if (switches.wasOn[j] != switches.isOn[j])
            return switches.choice (published);
    return published;
}

std::optional<float> ParameterBindings::knobTargetToSave (int parameterIndex) const
{
    if (parameterIndex < 0 || static_cast<std::size_t> (parameterIndex) >= bindings.size())
        return std::nullopt;
    const auto i = static_cast<std::size_t> (parameterIndex);
    const auto& b = bindings[i];
    // A pending host value is about to overwrite the target, so the old target is not worth
    // saving. The knob kind also guarantees a parameter for isPending.
    if (b.kind != Kind::knob || isPending (i))
        return std::nullopt;
    const float target = shared[i].target.load (std::memory_order_relaxed);
    const float value = b.parameter->convertFrom0to1 (b.parameter->getValue());
    if (! std::isfinite (target) || target == value)
        return std::nullopt;
    return target;
}

} // namespace Orvo
