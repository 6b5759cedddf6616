#include "ProcessorBase.h"
#include "StateXml.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
    // A state value as a number: the whole text must be one finite number.
    std::optional<double> parseNumber (const juce::var& v)
    {
        double d = 0.0;
        if (v.isString())
        {
            const auto text = v.toString().trim().toStdString();
            if (text.empty())
                return std::nullopt;
            char* end = nullptr;
            d = std::strtod (text.c_str(), &end);
            if (end != text.c_str() + text.size())
                return std::nullopt;
        }
        else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        {
            d = static_cast<double> (v);
        }
        else
        {
            return std::nullopt;
        }
        if (! std::isfinite (d))
            return std::nullopt;
        return d;
    }

    // A value that may reach the parameter: a number clamped to its range, else its default.
    float legalValue (const juce::RangedAudioParameter& p, const juce::var& v)
    {
        const auto& range = p.getNormalisableRange();
        const auto number = parseNumber (v);
        if (! number)
            return range.convertFrom0to1 (p.getDefaultValue());
        return static_cast<float> (juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), *number));
    }

    bool same (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); }
}

OvPluginAudioProcessorBase::OvPluginAudioProcessorBase (Orvo::Plugin& plugin, const char* name)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("SideChain", juce::AudioChannelSet::mono(), true)),
      frameworkOptions (Orvo::makeFrameworkOptions()),
      pluginBase (plugin),
      pluginName (name),
      valueTreeState (*this, nullptr, juce::Identifier (name), Orvo::createParameterLayout (plugin, frameworkOptions))
{
    // A gain-reduction slot starts as the editor's timer leaves it after a read: no reduction,
    // so a new editor does not show full reduction before any audio has run.
    for (size_t i = 0; i < plugin.meters.size() && i < Orvo::maxMeters; ++i)
        if (plugin.meters[i].isGainReduction)
            plugin.meterValues[i] = Orvo::Stereo<float> { 1.0f, 1.0f };
    buildBindings();
    startTimerHz (30);
}

OvPluginAudioProcessorBase::~OvPluginAudioProcessorBase()
{
    stopTimer();
    for (auto& b : bindings)
        if (b.parameter != nullptr)
            b.parameter->removeListener (this);
}

void OvPluginAudioProcessorBase::buildBindings()
{
    using Kind = Binding::Kind;
    auto& p = pluginBase;
    const auto parameters = getParameters();
    bindings.resize (static_cast<size_t> (parameters.size()));
    changed = std::make_unique<std::atomic<bool>[]> (bindings.size());

    auto find = [this] (const std::string& id) -> Binding*
    {
        if (auto* param = valueTreeState.getParameter (juce::String (id)))
        {
            auto& b = bindings[static_cast<size_t> (param->getParameterIndex())];
            b.parameter = param;
            return &b;
        }
        return nullptr;
    };
    auto bindKnob = [&] (const std::string& id, float* target)
    {
        if (auto* b = find (id); b != nullptr && target != nullptr)
        {
            b->kind = Kind::knob;
            b->knobTarget = target;
        }
    };
    auto bindToggle = [&] (const std::string& id, bool* target)
    {
        if (auto* b = find (id); b != nullptr && target != nullptr)
        {
            b->kind = Kind::toggle;
            b->toggleTarget = target;
        }
    };

    for (auto& g : p.knobGroups)
        for (auto& k : g.knobs)
            bindKnob (Orvo::makeParameterId ("kg", g.name, k.name), k.target);
    for (auto* list : { &p.gridKnobs, &p.rowKnobs })
        for (auto& k : *list)
            if (! k.name.empty())
                bindKnob (Orvo::replaceBlanks (k.name), k.target);
    for (auto& t : p.toggles)
        if (! t.name.empty())
            bindToggle (Orvo::replaceBlanks (t.name), t.target);
    for (auto& o : p.options)
    {
        if (o.name.empty())
            continue;
        if (auto* b = find (Orvo::replaceBlanks (o.name)); b != nullptr && o.target != nullptr)
        {
            b->kind = Kind::option;
            b->optionTarget = o.target;
            b->optionCount = static_cast<int> (o.options.size());
        }
    }
    if (auto* b = find ("Oversampling"))
    {
        b->kind = Kind::oversampling;
        oversamplingParameterIndex = b->parameter->getParameterIndex();
    }
    find ("UI_Scale");
    find ("Theme");
    for (auto& r : p.radioSets)
    {
        RadioSetBinding set { r.target, {} };
        const auto setIndex = radioSetBindings.size();
        for (auto& text : r.options)
        {
            if (auto* b = find (Orvo::makeParameterId ("rb", r.name, text)))
            {
                b->kind = Kind::radio;
                b->radioSet = setIndex;
                b->radioOption = static_cast<int> (set.switches.size());
                set.switches.push_back (b->parameter);
            }
        }
        radioSetBindings.push_back (std::move (set));
    }
    for (auto& s : p.toggleSets)
        for (auto& t : s.toggles)
            bindToggle (Orvo::makeParameterId ("tg", s.name, t.name), t.target);

    for (auto& b : bindings)
        if (b.parameter != nullptr)
            b.parameter->addListener (this);
}

void OvPluginAudioProcessorBase::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex == parameterBeingSynced.load (std::memory_order_relaxed))
        return;
    if (parameterIndex >= 0 && static_cast<size_t> (parameterIndex) < bindings.size())
    {
        changed[static_cast<size_t> (parameterIndex)].store (true, std::memory_order_relaxed);
        anyChanged.store (true, std::memory_order_release);
    }
}

bool OvPluginAudioProcessorBase::loadTarget (const Binding& b, float value)
{
    using Kind = Binding::Kind;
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
        case Kind::option: return assign (*b.optionTarget, juce::jlimit (0, juce::jmax (0, b.optionCount - 1), static_cast<int> (value)));
        case Kind::none:
        case Kind::radio:
        case Kind::oversampling: break;
    }
    return false;
}

// The last switch that is on wins; none on gives index 0.
void OvPluginAudioProcessorBase::loadRadioSet (const RadioSetBinding& r, const std::vector<float>& values)
{
    int index = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] >= 0.5f)
            index = static_cast<int> (i);
    if (r.target != nullptr)
        *r.target = index;
}

void OvPluginAudioProcessorBase::applyChangedParameters()
{
    // A restore in progress loads every target itself.
    if (restoresInProgress.load() != 0)
        return;
    if (! anyChanged.exchange (false, std::memory_order_acquire))
        return;

    using Kind = Binding::Kind;
    bool anyTarget = false;
    int oversamplingMode = 0;
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        if (! changed[i].exchange (false, std::memory_order_relaxed))
            continue;
        const auto& b = bindings[i];
        if (b.parameter == nullptr)
            continue;
        const auto value = b.parameter->convertFrom0to1 (b.parameter->getValue());
        switch (b.kind)
        {
            case Kind::knob:
            case Kind::toggle:
            case Kind::option:
                anyTarget = loadTarget (b, value) || anyTarget;
                break;
            case Kind::radio:
            {
                // A switch turned on selects its option whatever else is on; one turned off
                // selects nothing. The timer then leaves only the chosen switch on.
                auto* target = radioSetBindings[b.radioSet].target;
                if (value >= 0.5f && target != nullptr && *target != b.radioOption)
                {
                    *target = b.radioOption;
                    anyTarget = true;
                }
                break;
            }
            case Kind::oversampling:
                oversamplingMode = static_cast<int> (value) + 1;
                break;
            case Kind::none:
                break;
        }
    }

    if (oversamplingMode != 0 && oversamplingMode != getOversamplingMode())
        setOversampling (oversamplingMode);
    // A change the editor already wrote into the target needs no second update.
    if (anyTarget)
        pluginBase.update();
}

void OvPluginAudioProcessorBase::prepareToPlay (double sampleRate, int)
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0) || ! pluginBase.specsApplied)
        return;
    if (sampleRate == static_cast<double> (currentSampleRate))
        return;

    currentSampleRate = static_cast<float> (sampleRate);
    setOversampling (0);

    const juce::ScopedLock lock (getCallbackLock());
    pluginBase.inputRms.prepare (currentSampleRate);
    pluginBase.outputRms.prepare (currentSampleRate);
}

bool OvPluginAudioProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void OvPluginAudioProcessorBase::getStateInformation (juce::MemoryBlock& destination)
{
    const auto state = valueTreeState.copyState();
    if (auto xml = state.createXml())
    {
        destination.reset();
        copyXmlToBinary (*xml, destination);
    }
}

void OvPluginAudioProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    // The format is flat: the root and one PARAM element per parameter.
    const auto xml = Orvo::parseStateXml (data, sizeInBytes, 2);
    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()))
        return;
    const auto block = juce::ValueTree::fromXml (*xml);
    if (! block.isValid())
        return;

    // Outside input: only the plug-in's own parameters are taken from it, each element's
    // value as a number within the parameter's range, anything else as its default. Of
    // several elements with one id the last counts, as JUCE binds a parameter to it.
    std::map<juce::String, juce::ValueTree> elements;
    for (const auto& child : block)
        if (child.hasType ("PARAM") && valueTreeState.getParameter (child.getProperty ("id").toString()) != nullptr)
            elements[child.getProperty ("id").toString()] = child;

    // The new tree holds exactly one element per parameter, in the order of their ids as
    // JUCE builds the first tree; a parameter the block lacks keeps its current value.
    std::map<juce::String, juce::RangedAudioParameter*> parameters;
    for (auto* p : getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters[param->paramID] = param;
    juce::ValueTree tree (valueTreeState.state.getType());
    for (const auto& [id, param] : parameters)
    {
        auto value = param->convertFrom0to1 (param->getValue());
        if (const auto e = elements.find (id); e != elements.end() && e->second.hasProperty ("value"))
        {
            value = legalValue (*param, e->second.getProperty ("value"));
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
                value = static_cast<float> (juce::jlimit (0, choice->choices.size() - 1, static_cast<int> (value)));
        }
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
    keepOneRadioSwitchOn (tree);

    // Replacing the tree notifies each parameter's listeners under that parameter's lock, and
    // the editor's listeners take the callback lock inside it: so the tree is replaced
    // outside the callback lock, and the locks are always taken in that order. The restore
    // stays one step for the audio thread: from here until the targets are loaded below,
    // applyChangedParameters leaves the changes it raises alone.
    {
        const juce::ScopedLock lock (getCallbackLock());
        restoresInProgress.fetch_add (1);
    }
    valueTreeState.replaceState (tree);

    // The parameters now hold the tree's values.
    {
        const juce::ScopedLock lock (getCallbackLock());
        auto valueOf = [] (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); };
        for (const auto& b : bindings)
            if (b.parameter != nullptr)
                loadTarget (b, valueOf (*b.parameter));
        for (const auto& r : radioSetBindings)
        {
            std::vector<float> values;
            for (auto* s : r.switches)
                values.push_back (valueOf (*s));
            loadRadioSet (r, values);
        }

        if (oversamplingParameterIndex >= 0)
        {
            const auto mode = static_cast<int> (valueOf (*bindings[static_cast<size_t> (oversamplingParameterIndex)].parameter)) + 1;
            if (mode != getOversamplingMode())
                prepareOversampling (mode);
        }
        pluginBase.update();

        for (size_t i = 0; i < bindings.size(); ++i)
            changed[i].store (false, std::memory_order_relaxed);
        anyChanged.store (false, std::memory_order_relaxed);
        restoresInProgress.fetch_sub (1);
    }
    // Outside the callback lock: a host may answer the change synchronously.
    reportLatency();
}

void OvPluginAudioProcessorBase::keepOneRadioSwitchOn (juce::ValueTree& tree) const
{
    for (const auto& r : radioSetBindings)
    {
        std::vector<juce::ValueTree> switches;
        for (auto* s : r.switches)
            switches.push_back (tree.getChildWithProperty ("id", s->paramID));
        size_t chosen = 0;
        for (size_t i = 0; i < switches.size(); ++i)
            if (static_cast<float> (switches[i].getProperty ("value", 0.0f)) >= 0.5f)
                chosen = i;
        for (size_t i = 0; i < switches.size(); ++i)
            switches[i].setProperty ("value", i == chosen ? 1.0f : 0.0f, nullptr);
    }
}

namespace
{
    // A target's own value, for noticing that something moved it.
    template <typename Binding>
    float rawTarget (const Binding& b, const int* radioTarget)
    {
        using Kind = typename Binding::Kind;
        switch (b.kind)
        {
            case Kind::knob: return *b.knobTarget;
            case Kind::toggle: return *b.toggleTarget ? 1.0f : 0.0f;
            case Kind::option: return static_cast<float> (*b.optionTarget);
            case Kind::radio: return radioTarget != nullptr ? static_cast<float> (*radioTarget) : 0.0f;
            case Kind::none:
            case Kind::oversampling: break;
        }
        return 0.0f;
    }
}

float OvPluginAudioProcessorBase::targetValue (const Binding& b) const
{
    using Kind = Binding::Kind;
    switch (b.kind)
    {
        case Kind::knob: return b.parameter->convertFrom0to1 (b.parameter->convertTo0to1 (*b.knobTarget));
        case Kind::toggle: return *b.toggleTarget ? 1.0f : 0.0f;
        case Kind::option: return static_cast<float> (juce::jlimit (0, juce::jmax (0, b.optionCount - 1), *b.optionTarget));
        case Kind::radio:
        {
            const auto* target = radioSetBindings[b.radioSet].target;
            return target != nullptr && *target == b.radioOption ? 1.0f : 0.0f;
        }
        case Kind::none:
        case Kind::oversampling: break;
    }
    return b.parameter->convertFrom0to1 (b.parameter->getValue());
}

bool OvPluginAudioProcessorBase::snapKnobTargets()
{
    bool any = false;
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        const auto& b = bindings[i];
        if (b.kind != Binding::Kind::knob || changed[i].load (std::memory_order_relaxed))
            continue;
        const auto legal = targetValue (b);
        if (std::isfinite (*b.knobTarget) && legal != *b.knobTarget)
        {
            *b.knobTarget = legal;
            any = true;
        }
    }
    return any;
}

void OvPluginAudioProcessorBase::syncParametersToTargets()
{
    pendingWrites.clear();
    bool updated = false;
    {
        // Targets change only under this lock; when the audio thread holds it, the next tick.
        const juce::ScopedTryLock lock (getCallbackLock());
        if (! lock.isLocked())
            return;

        auto radioTarget = [this] (const Binding& b) { return b.kind == Binding::Kind::radio ? radioSetBindings[b.radioSet].target : nullptr; };
        bool moved = syncedTargets.size() != bindings.size();
        for (size_t i = 0; i < bindings.size() && ! moved; ++i)
            moved = ! same (rawTarget (bindings[i], radioTarget (bindings[i])), syncedTargets[i]);
        // A knob value that update computes stays as update computes it; one it left off the
        // legal values (a time kept on leaving the mode that derived it) takes the value the
        // host saves, so a restore sounds the same.
        if (moved && snapKnobTargets())
        {
            pluginBase.update();
            updated = true;
        }

        syncedTargets.resize (bindings.size());
        for (size_t i = 0; i < bindings.size(); ++i)
        {
            const auto& b = bindings[i];
            syncedTargets[i] = rawTarget (b, radioTarget (b));
            if (b.parameter == nullptr || b.kind == Binding::Kind::none || b.kind == Binding::Kind::oversampling)
                continue;
            // A host change the next block applies wins over the target it replaces.
            if (changed[i].load (std::memory_order_relaxed))
                continue;
            const auto wanted = targetValue (b);
            if (std::isfinite (wanted) && ! same (wanted, b.parameter->convertFrom0to1 (b.parameter->getValue())))
                pendingWrites.emplace_back (b.parameter, wanted);
        }
    }

    // Outside the lock: the host hears of each write and of a new latency, and may answer on
    // this thread.
    if (updated)
        reportLatency();
    for (const auto& [parameter, value] : pendingWrites)
    {
        parameterBeingSynced.store (parameter->getParameterIndex(), std::memory_order_relaxed);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
        parameterBeingSynced.store (-1, std::memory_order_relaxed);
    }
}
