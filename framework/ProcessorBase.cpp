#include "ProcessorBase.h"
#include "StateXml.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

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
    bindings = std::make_unique<Orvo::ParameterBindings> (plugin, valueTreeState);
    // While no audio runs a change is applied on the thread that made it; a restore applies
    // its own at the end.
    bindings->onChange = [this]
    {
        if (! processing.load() && restoresInProgress.load() == 0)
            applyNow();
    };
    // Reports a latency that a block found; everything else reports its own at once.
    latencyTimer.startTimerHz (30);
}

OvPluginAudioProcessorBase::~OvPluginAudioProcessorBase()
{
    latencyTimer.stopTimer();
    bindings.reset();
}

void OvPluginAudioProcessorBase::applyChangedParameters()
{
    applyChanges();
    noteLatency();
    // A host that runs blocks on its message thread is told at once.
    if (juce::MessageManager::existsAndIsCurrentThread())
        reportLatency();
}

bool OvPluginAudioProcessorBase::applyChanges()
{
    // A restore in progress loads every target itself.
    if (restoresInProgress.load() != 0)
        return false;
    const auto applied = bindings->applyChanges();
    const bool newMode = applied.oversamplingMode != 0 && applied.oversamplingMode != getOversamplingMode();
    if (newMode)
        prepareOversampling (applied.oversamplingMode);   // runs update
    else if (applied.targets)
        pluginBase.update();
    if (newMode || applied.targets)
        bindings->publish();
    return newMode;
}

void OvPluginAudioProcessorBase::publishTargets()
{
    bindings->publish();
}

void OvPluginAudioProcessorBase::applyNow()
{
    {
        const juce::ScopedLock lock (getCallbackLock());
        applyChanges();
        noteLatency();
    }
    reportLatency();
}

void OvPluginAudioProcessorBase::reportLatency()
{
    // Before the first preparation the latency has no rate to stand on.
    if (! prepared.load())
        return;
    const juce::ScopedLock lock (latencyReportLock);
    const int latency = latencyNow.load (std::memory_order_relaxed);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void OvPluginAudioProcessorBase::setOversampling (int mode)
{
    {
        const juce::ScopedLock lock (getCallbackLock());
        prepareOversampling (mode);
        bindings->publish();
        noteLatency();
    }
    reportLatency();
}

void OvPluginAudioProcessorBase::prepareToPlay (double sampleRate, int)
{
    processing.store (false);
    {
        const juce::ScopedLock lock (getCallbackLock());
        const bool usable = std::isfinite (sampleRate) && sampleRate > 0.0 && pluginBase.specsApplied;
        const bool newRate = usable && sampleRate != static_cast<double> (currentSampleRate);
        if (newRate)
            currentSampleRate = static_cast<float> (sampleRate);
        // Settings the host made before: a new oversampling mode prepares at the new rate.
        const bool modePrepared = applyChanges();
        if (newRate)
        {
            if (! modePrepared)
                prepareOversampling (0);
            pluginBase.inputRms.prepare (currentSampleRate);
            pluginBase.outputRms.prepare (currentSampleRate);
            bindings->publish();
            prepared.store (true);
        }
        noteLatency();
    }
    reportLatency();
    processing.store (true);
}

void OvPluginAudioProcessorBase::releaseResources()
{
    processing.store (false);
    applyNow();
}

bool OvPluginAudioProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // The side chain's first channel is the key: mono, stereo or off. Any other set is
    // refused, so that a refused request never leaves it at that set.
    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        if (side != juce::AudioChannelSet::mono() && side != juce::AudioChannelSet::stereo() && ! side.isDisabled())
            return false;
    }
    return layouts.getMainInputChannelSet() == out;
}

void OvPluginAudioProcessorBase::getStateInformation (juce::MemoryBlock& destination)
{
    if (! processing.load())
        applyNow();

    auto state = valueTreeState.copyState();
    // Where the audio's value differs from the host's (a target update derived or capped, a
    // radio choice the switches alone do not give), the element carries it too.
    for (auto child : state)
    {
        if (! child.hasType ("PARAM"))
            continue;
        if (auto* param = valueTreeState.getParameter (child.getProperty ("id").toString()))
            if (const auto target = bindings->knobTargetToSave (param->getParameterIndex()))
                child.setProperty ("target", *target, nullptr);
    }
    const auto& sets = bindings->radioSwitches();
    for (size_t s = 0; s < sets.size(); ++s)
    {
        int last = 0;
        for (size_t j = 0; j < sets[s].size(); ++j)
            if (sets[s][j]->getValue() >= 0.5f)
                last = static_cast<int> (j);
        const int chosen = bindings->radioChoiceNow (s);
        if (chosen != last && static_cast<size_t> (chosen) < sets[s].size())
            state.getChildWithProperty ("id", sets[s][static_cast<size_t> (chosen)]->paramID).setProperty ("target", 1, nullptr);
    }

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
    std::map<int, float> savedTargets;
    for (const auto& [id, param] : parameters)
    {
        auto value = param->convertFrom0to1 (param->getValue());
        if (const auto e = elements.find (id); e != elements.end())
        {
            if (e->second.hasProperty ("value"))
            {
                value = legalValue (*param, e->second.getProperty ("value"));
                if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
                    value = static_cast<float> (juce::jlimit (0, choice->choices.size() - 1, static_cast<int> (value)));
            }
            // The audio's own value, where it differed from the host's; a knob's only.
            if (e->second.hasProperty ("target") && dynamic_cast<juce::AudioParameterFloat*> (param) != nullptr)
                if (parseNumber (e->second.getProperty ("target")))
                    savedTargets[param->getParameterIndex()] = legalValue (*param, e->second.getProperty ("target"));
        }
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }

    // Each radio set's choice: a switch the block marks as the audio's, else the last on.
    std::vector<int> chosen;
    for (const auto& switches : bindings->radioSwitches())
    {
        int choice = -1, last = 0;
        for (size_t j = 0; j < switches.size(); ++j)
        {
            const auto e = elements.find (switches[j]->paramID);
            if (e != elements.end() && e->second.hasProperty ("target"))
                if (const auto marked = parseNumber (e->second.getProperty ("target")); marked && *marked >= 0.5)
                    choice = static_cast<int> (j);
            if (static_cast<float> (tree.getChildWithProperty ("id", switches[j]->paramID).getProperty ("value", 0.0f)) >= 0.5f)
                last = static_cast<int> (j);
        }
        chosen.push_back (choice >= 0 ? choice : last);
    }
    keepOneRadioSwitchOn (tree, chosen);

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
        bindings->loadAll (savedTargets);
        const auto* mode = valueTreeState.getParameter ("Oversampling");
        if (mode != nullptr)
        {
            const auto wanted = juce::jlimit (0, 3, juce::roundToInt (mode->convertFrom0to1 (mode->getValue()))) + 1;
            if (wanted != getOversamplingMode())
                prepareOversampling (wanted);
        }
        pluginBase.update();
        bindings->publish();
        noteLatency();
        restoresInProgress.fetch_sub (1);
    }
    // Outside the callback lock: a host may answer the change synchronously.
    reportLatency();
}

void OvPluginAudioProcessorBase::keepOneRadioSwitchOn (juce::ValueTree& tree, const std::vector<int>& chosen) const
{
    const auto& sets = bindings->radioSwitches();
    for (size_t s = 0; s < sets.size() && s < chosen.size(); ++s)
        for (size_t j = 0; j < sets[s].size(); ++j)
            tree.getChildWithProperty ("id", sets[s][j]->paramID).setProperty ("value", static_cast<int> (j) == chosen[s] ? 1.0f : 0.0f, nullptr);
}
