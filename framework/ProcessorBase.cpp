#include "ProcessorBase.h"
#include "OversamplingMode.h"
#include "State.h"

#include <cmath>

OvPluginAudioProcessorBase::OvPluginAudioProcessorBase (Orvo::Plugin& plugin, const char* name)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("SideChain", juce::AudioChannelSet::mono(), true)),
      frameworkOptions (Orvo::makeFrameworkOptions()),
      valueTreeState (*this, nullptr, juce::Identifier (name), Orvo::createParameterLayout (plugin, frameworkOptions)),
      pluginBase (plugin),
      pluginName (name)
{
    // A gain-reduction slot starts as the editor's timer leaves it after a read: no reduction,
    // so a new editor does not show full reduction before any audio has run.
    plugin.restMeters();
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
    // A host that runs blocks on the thread that created the processor (its UI thread, in an
    // offline render say) is told at once; asking JUCE which thread is the message thread
    // would take a lock.
    if (juce::Thread::getCurrentThreadId() == creatorThread)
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
        prepareOversampling (applied.oversamplingMode); // runs update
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

bool OvPluginAudioProcessorBase::isUsableRate (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= maxSampleRate;
}

void OvPluginAudioProcessorBase::prepareToPlay (double sampleRate, int)
{
    processing.store (false);
    {
        const juce::ScopedLock lock (getCallbackLock());
        const bool usable = isUsableRate (sampleRate) && pluginBase.specsApplied;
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
    if (auto xml = Orvo::stateToSave (valueTreeState, *bindings).createXml())
    {
        destination.reset();
        copyXmlToBinary (*xml, destination);
    }
}

void OvPluginAudioProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = Orvo::stateToRestore (data, sizeInBytes, valueTreeState, *bindings);
    if (! restored)
        return;

    // Replacing the tree notifies each parameter's listeners under that parameter's lock: so
    // the tree is replaced outside the callback lock, and the locks are always taken in that
    // order. The restore stays one step for the audio thread: from here until the targets are
    // loaded below, applyChangedParameters leaves the changes it raises alone.
    {
        const juce::ScopedLock lock (getCallbackLock());
        restoresInProgress.fetch_add (1);
    }
    valueTreeState.replaceState (restored->tree);

    // The parameters now hold the tree's values.
    {
        const juce::ScopedLock lock (getCallbackLock());
        bindings->loadAll (restored->knobTargets);
        const auto* mode = valueTreeState.getParameter ("Oversampling");
        if (mode != nullptr)
        {
            const auto wanted = Orvo::oversamplingModeOfChoice (mode->convertFrom0to1 (mode->getValue()));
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
