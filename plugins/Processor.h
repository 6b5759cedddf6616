// A deliverable's processor: the framework's processor of its plug-in class with the generic
// editor, the one place where the layers below meet. Each plug-in's Entry.cpp creates it.
#pragma once

#include "editor/Editor.h"
#include "framework/Processor.h"

template <typename P>
class OvPluginAudioProcessor final : public OvPluginProcessorCore<P>
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new OvPluginAudioProcessorEditor (*this); }
};
