// A hosted plug-in's editor opened on the desktop, as a host shows it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace OrvoTest
{
inline std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    return editor;
}
} // namespace OrvoTest
